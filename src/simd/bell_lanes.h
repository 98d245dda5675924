// The recurrence for ops::W inputs at once, one per lane of a vector: lane
// l of every vector belongs to input l, and each lane does exactly the
// operations of the literal loop for its input, in the same order, so that
// its matrix has the bits of the single call's.  No lane waits for another
// at the edge of the triangle, as all lanes have the same indices.
//
// No include guard: kernels.h includes this body once per instruction set,
// inside that set's target region and namespace, where `ops` names its
// operations (ops.h).
//
// The inputs are X + l * n, l = 0..W - 1; coef holds the rows 0..n - 1 of
// the binomial coefficients as their nearest doubles, row r at
// coef + r (r + 1) / 2.  `work` holds lanes_work(n) vectors laid out as
// kernels.h says.

// Adds the term weighted by a, from the row whose column k0 - 1 starts at
// `below`, to the sums of columns k0..k0 + CNT - 1 (columns one `ld` apart).
template <int CNT>
QUORVANE_INLINE void lanes_terms(vec *acc, vec a, const double *below, std::ptrdiff_t ld) {
  QUORVANE_UNROLL for (int c = 0; c < CNT; ++c) { ops::add_term(acc[c], a, below + c * ld); }
}

// The last terms of a block, where the columns drop out one by one, the
// last first: CNT columns take the term of j, CNT - 1 that of j + 1, ...
template <int CNT> struct lanes_tail {
  static QUORVANE_INLINE void run(vec *acc, const double *coef_x, int j, const double *below,
                                  std::ptrdiff_t ld, std::ptrdiff_t up) {
    lanes_terms<CNT>(acc, ops::load(coef_x + static_cast<std::size_t>(j) * ops::W), below, ld);
    lanes_tail<CNT - 1>::run(acc, coef_x, j + 1, below - up, ld, up);
  }
};
template <> struct lanes_tail<0> {
  static QUORVANE_INLINE void run(vec *, const double *, int, const double *, std::ptrdiff_t,
                                  std::ptrdiff_t) {}
};

// Row i of the CNT columns k0.. of a block, each sum in a register: the
// terms j = 0..i - k of column k, each coef_x[j] * B(i - 1 - j, k - 1).
template <int CNT>
QUORVANE_INLINE void lanes_row(int n, int i, int k0, const double *coef_x, double *work) {
  const std::ptrdiff_t ld = static_cast<std::ptrdiff_t>(n + 1) * ops::W; // one column
  const std::ptrdiff_t up = ops::W;                                      // one row
  vec acc[CNT];
  QUORVANE_UNROLL for (int c = 0; c < CNT; ++c) { acc[c] = ops::zero(); }
  // Every column of the block has the terms up to j = i - (k0 + CNT - 1).
  const int shared = i - (k0 + CNT - 1);
  const double *below = work + lanes_entry(n, i - 1, k0 - 1) * ops::W;
  int j = 0;
  for (; j <= shared; ++j, below -= up) {
    lanes_terms<CNT>(acc, ops::load(coef_x + static_cast<std::size_t>(j) * ops::W), below, ld);
  }
  lanes_tail<CNT - 1>::run(acc, coef_x, j, below, ld, up);
  double *out = work + lanes_entry(n, i, k0) * ops::W;
  QUORVANE_UNROLL for (int c = 0; c < CNT; ++c) { ops::store(out + c * ld, acc[c]); }
}

// The matrices of W inputs, into `work`.  The columns are taken eight at a
// time over all rows, so that what a block reads stays in the first-level
// cache: column k of row i needs column k - 1 of the rows above only, and
// those of the block are done by then.
inline void bell_lanes(int n, const double *coef, const double *X, double *work) {
  const int W = ops::W;
  double *xs = work;
  double *coef_x = work + static_cast<std::size_t>(n + 1) * W;
  for (int j = 0; j < n; ++j) {
    for (int l = 0; l < W; ++l) {
      xs[static_cast<std::size_t>(j) * W + l] = X[static_cast<std::size_t>(l) * n + j];
    }
  }
  ops::store(work + lanes_entry(n, 0, 0) * W, ops::bcast(1.0));
  for (int i = 1; i <= n; ++i) {
    ops::store(work + lanes_entry(n, i, 0) * W, ops::zero());
  }
  const int block = 8;
  for (int k0 = 1; k0 <= n; k0 += block) {
    for (int i = k0; i <= n; ++i) {
      // The coefficient-weighted inputs, as the single call weighs them.
      const double *c = coef + static_cast<std::size_t>(i - 1) * i / 2; // row i - 1
      for (int j = 0; j <= i - k0; ++j) {
        const std::size_t at = static_cast<std::size_t>(j) * W;
        ops::store(coef_x + at, ops::mul(ops::bcast(c[j]), ops::load(xs + at)));
      }
      switch (std::min(block, i - k0 + 1)) {
      case 8:
        lanes_row<8>(n, i, k0, coef_x, work);
        break;
      case 7:
        lanes_row<7>(n, i, k0, coef_x, work);
        break;
      case 6:
        lanes_row<6>(n, i, k0, coef_x, work);
        break;
      case 5:
        lanes_row<5>(n, i, k0, coef_x, work);
        break;
      case 4:
        lanes_row<4>(n, i, k0, coef_x, work);
        break;
      case 3:
        lanes_row<3>(n, i, k0, coef_x, work);
        break;
      case 2:
        lanes_row<2>(n, i, k0, coef_x, work);
        break;
      default:
        lanes_row<1>(n, i, k0, coef_x, work);
        break;
      }
    }
  }
}

// Faa di Bruno's sums of the W matrices in `work`: H(i) = sum_{k = 0}^{i}
// F(k) * B(i, k), from 0.0 in ascending k, for the columns F + l (n + 1)
// and H + l (n + 1) of input l, each lane as the single loop does it.
inline void faa_lanes(int n, const double *F, double *work, double *H) {
  const int W = ops::W;
  double *fs = work + static_cast<std::size_t>(n + 1) * W; // F interleaved
  for (int k = 0; k <= n; ++k) {
    for (int l = 0; l < W; ++l) {
      fs[static_cast<std::size_t>(k) * W + l] = F[static_cast<std::size_t>(l) * (n + 1) + k];
    }
  }
  double sums[ops::W];
  for (int i = 0; i <= n; ++i) {
    vec s = ops::zero();
    for (int k = 0; k <= i; ++k) {
      const vec f = ops::load(fs + static_cast<std::size_t>(k) * W);
      s = ops::add(s, ops::mul(f, ops::load(work + lanes_entry(n, i, k) * W)));
    }
    ops::store(sums, s);
    for (int l = 0; l < W; ++l) {
      H[static_cast<std::size_t>(l) * (n + 1) + i] = sums[l];
    }
  }
}
