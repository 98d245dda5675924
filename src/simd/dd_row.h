// The sums of one row of the double-double recurrence of the correctly
// rounded mode (correct_rounding.h, which proves the bound they feed):
// for each entry k = 1..i of row i,
//   s + acc   the entry, s the terms' high parts summed by exact two-sums
//             and acc their errors and low parts summed in doubles,
//   W         sum over the terms of |acc| as it runs,
//   F         sum over the terms of |ph_j| G(i - 1 - j, k - 1),
// ops::W entries at a time, each lane on its own with the operations of
// the scalar loop, so that every instruction set gives the same bits.
//
// No include guard: kernels.h includes this body once per instruction set,
// inside that set's target region and namespace, where `ops` names its
// operations (ops.h).
//
// Row r of the triangles hi, lo, split_hi, split_lo and G starts at
// offset[r] and is followed by dd_padding zeros, which the last vector of a
// row may read.  w holds the weighted coefficients of row i, five doubles a
// term j: ph, pl, the split of ph, |ph|.  The sums go to sums[v * stride +
// k - 1], v = 0..3 for s, acc, W, F, k = 1..i, and up to ops::W - 1 entries
// past i, whose values mean nothing.

// The error-free transformations of error_free.h, lane by lane, in the
// set's own operations (products and sums never fused).
QUORVANE_INLINE void dd_two_sum(vec a, vec b, vec &s, vec &e) {
  s = ops::add(a, b);
  const vec bb = ops::sub(s, a);
  e = ops::add(ops::sub(a, ops::sub(s, bb)), ops::sub(b, bb));
}
QUORVANE_INLINE void dd_two_product(vec a, vec a_hi, vec a_lo, vec b, vec b_hi, vec b_lo, vec &p,
                                    vec &e) {
  p = ops::mul(a, b);
  e = ops::sub(ops::mul(a_hi, b_hi), p);
  e = ops::add(e, ops::mul(a_hi, b_lo));
  e = ops::add(e, ops::mul(a_lo, b_hi));
  e = ops::add(e, ops::mul(a_lo, b_lo));
}

inline void dd_row(int i, const std::size_t *offset, const double *w, const double *hi,
                   const double *lo, const double *split_hi, const double *split_lo,
                   const double *G, double *sums, std::ptrdiff_t stride) {
  for (int k = 1; k <= i; k += ops::W) {
    vec s = ops::zero(), acc = s, W = s, F = s;
    for (int j = 0; j <= i - k; ++j) {
      const std::size_t below = offset[i - 1 - j] + (k - 1);
      const double *wj = w + 5 * static_cast<std::size_t>(j);
      const vec ph = ops::bcast(wj[0]), pl = ops::bcast(wj[1]);
      const vec bh = ops::load(hi + below);
      vec t1, e;
#if defined(QUORVANE_DD_FUSED)
      // product_error() (kernels.h): exact as Dekker's, with no splits.
      (void)split_hi, (void)split_lo;
      t1 = ops::mul(ph, bh);
      e = product_error(ph, bh, t1);
#else
      dd_two_product(ph, ops::bcast(wj[2]), ops::bcast(wj[3]), bh, ops::load(split_hi + below),
                     ops::load(split_lo + below), t1, e);
#endif
      const vec cross = ops::add(ops::mul(ph, ops::load(lo + below)), ops::mul(pl, bh));
      const vec e2 = ops::add(e, cross);
      vec s_next, err;
      dd_two_sum(s, t1, s_next, err);
      s = s_next;
      acc = ops::add(acc, ops::add(err, e2));
      W = ops::add(W, ops::magnitude(acc));
      F = ops::add(F, ops::mul(ops::bcast(wj[4]), ops::load(G + below)));
    }
    ops::store(sums + (k - 1), s);
    ops::store(sums + stride + (k - 1), acc);
    ops::store(sums + 2 * stride + (k - 1), W);
    ops::store(sums + 3 * stride + (k - 1), F);
  }
}
