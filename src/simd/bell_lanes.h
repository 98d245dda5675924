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

// The sums of CNT columns k0..k0 + CNT - 1 of row i, in registers.  The
// term of j multiplies weight(i, j) by B(r, k - 1), r = i - 1 - j, and the
// weights of row i lie in the order of r, so that one index r, counting
// down, reaches both: the weight at weights + r W, and B(r, k0 - 1 + c) at
// column c's row 0 plus r W, where the columns' rows 0 lie
// ld - (c - 1) W apart (kernels.h).
template <int CNT> struct lane_sums {
  vec acc[CNT];
  const double *weights; // row i's, by r
  const double *column;  // row 0 of column k0 - 1
  std::ptrdiff_t ld;     // from row 0 of column k0 - 1 to that of column k0
  std::ptrdiff_t r;

  // The term of row r for the first COLS columns, and on to row r - 1.
  template <int COLS> QUORVANE_INLINE void add_terms() {
    const std::ptrdiff_t at = r * ops::W;
    const vec a = ops::load(weights + at);
    QUORVANE_UNROLL for (int c = 0; c < COLS; ++c) {
      ops::add_term(acc[c], a, column + c * ld - c * (c - 1) / 2 * ops::W + at);
    }
    --r;
  }
};

// The last terms of a block, where the columns drop out one by one, the
// last first: COLS columns take the term of row r, COLS - 1 that of r - 1,
// ...
template <int COLS> struct lanes_tail {
  template <class S> static QUORVANE_INLINE void run(S &s) {
    s.template add_terms<COLS>();
    lanes_tail<COLS - 1>::run(s);
  }
};
template <> struct lanes_tail<0> {
  template <class S> static QUORVANE_INLINE void run(S &) {}
};

// Row i of the CNT columns k0.. of a block: the terms j = 0..i - k of
// column k, each weight(i, j) * B(i - 1 - j, k - 1).  A function of its
// own: inlined into the switch below, g++ keeps a copy of the sums on the
// stack, one store a term.
template <int CNT>
QUORVANE_NOINLINE void lanes_row(int n, int i, int k0, const double *weights, double *work) {
  lane_sums<CNT> s;
  QUORVANE_UNROLL for (int c = 0; c < CNT; ++c) { s.acc[c] = ops::zero(); }
  s.weights = weights;
  s.column = work + lanes_column(n, k0 - 1) * ops::W;
  s.ld = static_cast<std::ptrdiff_t>(n - k0 + 1) * ops::W;
  s.r = i - 1;
  // Every column of the block has the terms down to row k0 + CNT - 2.
  for (int rows = i - (k0 + CNT - 1); rows >= 0; --rows) {
    s.template add_terms<CNT>();
  }
  lanes_tail<CNT - 1>::run(s);
  QUORVANE_UNROLL for (int c = 0; c < CNT; ++c) {
    ops::store(work + lanes_entry(n, i, k0 + c) * ops::W, s.acc[c]);
  }
}

// The matrices of W inputs, into `work`.  The weighted inputs of every row
// are formed once, as the single call forms them; then the columns are
// taken eight at a time over all rows, so that what a block reads stays in
// the first-level cache: column k of row i needs column k - 1 of the rows
// above only, and those of the block are done by then.
inline void bell_lanes(int n, const double *coef, const double *X, double *work) {
  const int W = ops::W;
  double *xs = work + lanes_inputs() * W;
  for (int j = 0; j < n; ++j) {
    for (int l = 0; l < W; ++l) {
      xs[static_cast<std::size_t>(j) * W + l] = X[static_cast<std::size_t>(l) * n + j];
    }
  }
  for (int i = 1; i <= n; ++i) {
    const double *c = coef + static_cast<std::size_t>(i - 1) * i / 2; // row i - 1
    for (int j = 0; j < i; ++j) {
      const std::size_t at = static_cast<std::size_t>(j) * W;
      ops::store(work + lanes_weight(n, i, i - 1 - j) * W,
                 ops::mul(ops::bcast(c[j]), ops::load(xs + at)));
    }
  }
  ops::store(work + lanes_entry(n, 0, 0) * W, ops::bcast(1.0));
  for (int i = 1; i <= n; ++i) {
    ops::store(work + lanes_entry(n, i, 0) * W, ops::zero());
  }
  const int block = 8;
  for (int k0 = 1; k0 <= n; k0 += block) {
    for (int i = k0; i <= n; ++i) {
      const double *weights = work + lanes_weight(n, i, 0) * W;
      switch (std::min(block, i - k0 + 1)) {
      case 8:
        lanes_row<8>(n, i, k0, weights, work);
        break;
      case 7:
        lanes_row<7>(n, i, k0, weights, work);
        break;
      case 6:
        lanes_row<6>(n, i, k0, weights, work);
        break;
      case 5:
        lanes_row<5>(n, i, k0, weights, work);
        break;
      case 4:
        lanes_row<4>(n, i, k0, weights, work);
        break;
      case 3:
        lanes_row<3>(n, i, k0, weights, work);
        break;
      case 2:
        lanes_row<2>(n, i, k0, weights, work);
        break;
      default:
        lanes_row<1>(n, i, k0, weights, work);
        break;
      }
    }
  }
}

// The W matrices in `work` into their places, matrix l at out + l * size,
// each (n + 1) x (n + 1) in R's column-major storage, every entry written
// once: +0.0 above the diagonal, and below it W rows of a column at a time,
// as W vectors of the W inputs turned into a piece of each input's column.
// Moves only: the bits of every entry are those in `work`.
inline void place_lanes(int n, const double *work, double *out, std::size_t size) {
  const int W = ops::W;
  const std::ptrdiff_t ld = n + 1;
  for (int k = 0; k <= n; ++k) {
    const double *column = work + lanes_column(n, k) * W;
    for (int l = 0; l < W; ++l) {
      double *B = out + size * l + ld * k;
      std::fill(B, B + k, 0.0);
    }
    int i = k;
    for (; i + W <= n + 1; i += W) {
      vec v[ops::W];
      QUORVANE_UNROLL for (int q = 0; q < W; ++q) {
        v[q] = ops::load(column + static_cast<std::size_t>(i + q) * W);
      }
      ops::transpose(v);
      QUORVANE_UNROLL for (int l = 0; l < W; ++l) { ops::store(out + size * l + ld * k + i, v[l]); }
    }
    for (; i <= n; ++i) {
      for (int l = 0; l < W; ++l) {
        out[size * l + ld * k + i] = column[static_cast<std::size_t>(i) * W + l];
      }
    }
  }
}

// Faa di Bruno's sums of the W matrices in `work`: H(i) = sum_{k = 0}^{i}
// F(k) * B(i, k), from 0.0 in ascending k, for the columns F + l (n + 1)
// and H + l (n + 1) of input l, each lane as the single loop does it.
inline void faa_lanes(int n, const double *F, double *work, double *H) {
  const int W = ops::W;
  double *fs = work + lanes_inputs() * W; // F interleaved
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
