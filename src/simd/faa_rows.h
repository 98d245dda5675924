// Faa di Bruno's sums of one matrix B for many outer series at once:
//   H(i, p) = sum_{k = 0}^{i} F(k, p) * B(i, k),  i = 0..n,
// each from 0.0 in ascending k, each product and sum rounded on its own, as
// the loop over one column does it (many_points.h).  The lanes hold
// columns p: 2 ops::W of them at a time, four rows i at a time, so that
// eight sums run side by side (a sum waits for the one before it) while
// each row's entries B(i, k) are broadcast to every lane.
//
// No include guard: kernels.h includes this body once per instruction set.
//
// rows: the lower triangle of B by rows, row i at i (i + 1) / 2, entries
// k = 0..i.  F and H: `count` <= 2 ops::W columns of n + 1, ld apart.
// fs: room for (n + 1) 2 ops::W doubles, F's columns interleaved there.

inline void faa_rows(int n, const double *rows, const double *F, std::ptrdiff_t ld, int count, double *fs,
                     double *H) {
  const int W = ops::W, L = 2 * ops::W;
  for (int k = 0; k <= n; ++k) {
    for (int l = 0; l < L; ++l) {
      fs[static_cast<std::size_t>(k) * L + l] = l < count ? F[l * ld + k] : 0.0;
    }
  }
  const auto row = [rows](int i) { return rows + static_cast<std::size_t>(i) * (i + 1) / 2; };
  const auto put = [&](int i, vec low, vec high) {
    double sums[2 * ops::W];
    ops::store(sums, low);
    ops::store(sums + W, high);
    for (int l = 0; l < count; ++l) {
      H[l * ld + i] = sums[l];
    }
  };
  int i = 0;
  for (; i + 3 <= n; i += 4) {
    const double *b[4] = {row(i), row(i + 1), row(i + 2), row(i + 3)};
    vec s[4][2];
    QUORVANE_UNROLL for (int r = 0; r < 4; ++r) { s[r][0] = s[r][1] = ops::zero(); }
    // the terms every row of the four has, then the last rows' own
    for (int k = 0; k <= i; ++k) {
      const vec f0 = ops::load(fs + static_cast<std::size_t>(k) * L), f1 = ops::load(fs + static_cast<std::size_t>(k) * L + W);
      QUORVANE_UNROLL for (int r = 0; r < 4; ++r) {
        const vec c = ops::bcast(b[r][k]);
        s[r][0] = ops::add(s[r][0], ops::mul(f0, c));
        s[r][1] = ops::add(s[r][1], ops::mul(f1, c));
      }
    }
    for (int r = 1; r < 4; ++r) {
      for (int k = i + 1; k <= i + r; ++k) {
        const vec c = ops::bcast(b[r][k]);
        s[r][0] = ops::add(s[r][0], ops::mul(ops::load(fs + static_cast<std::size_t>(k) * L), c));
        s[r][1] = ops::add(s[r][1], ops::mul(ops::load(fs + static_cast<std::size_t>(k) * L + W), c));
      }
    }
    QUORVANE_UNROLL for (int r = 0; r < 4; ++r) { put(i + r, s[r][0], s[r][1]); }
  }
  for (; i <= n; ++i) {
    const double *b = row(i);
    vec s0 = ops::zero(), s1 = ops::zero();
    for (int k = 0; k <= i; ++k) {
      const vec c = ops::bcast(b[k]);
      s0 = ops::add(s0, ops::mul(ops::load(fs + static_cast<std::size_t>(k) * L), c));
      s1 = ops::add(s1, ops::mul(ops::load(fs + static_cast<std::size_t>(k) * L + W), c));
    }
    put(i, s0, s1);
  }
}
