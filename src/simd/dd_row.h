// The sums of one row of the double-double recurrence of the correctly
// rounded mode (correct/dd_stage.h, which proves the bound they feed).
// Every number there is scaled: a mantissa pair hi + lo with 1 <= |hi| < 2
// (or 0) and an exponent, kept as a double, so that nothing over- or
// underflows whatever the size of the entries.  For each entry k = 1..i of
// row i, with T the largest exponent of a term (its weight's plus that of
// the entry below), the terms in units of 2^T, those below 2^-1022 of it
// dropped:
//   s + acc   the entry, s the terms' high parts summed by exact two-sums
//             and acc their errors and low parts summed in doubles,
//   W         sum over the terms of |acc| as it runs,
//   F         sum over the terms of |ph_j| (G f_j + R), G and R those of
//             entry (i - 1 - j, k - 1), f_j = 2^(its exponent - T), 0 if it
//             is dropped: the error carried from below, and room for what
//             is dropped or underflows (R = (G + 2 |hi|) 2^-1022),
//   T         itself,
// ops::W entries at a time (two such groups where the row has them), each
// lane on its own with the operations of the scalar loop, so that every
// instruction set gives the same bits.
//
// No include guard: kernels.h includes this body once per instruction set,
// inside that set's target region and namespace, where `ops` names its
// operations (ops.h).
//
// Row r of the triangles hi, lo, split_hi, split_lo, G, R and ex (the
// exponents) starts at offset[r] and is followed by dd_padding empty
// entries, which the last vectors of a row may read.  w holds the weighted
// coefficients of row i, six doubles a term j: ph, pl, the split of ph,
// |ph|, the exponent.  A term whose ph is 0 adds nothing and is skipped.
// The sums go to sums[v * stride + k - 1], v = 0..4 for s, acc, W, F, T,
// k = 1..i, and up to 2 ops::W - 1 entries past i, whose values mean
// nothing.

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

// The term of weight j (wj, its broadcast ph and pl) and the entry below
// (bh, and its lo and splits at `below`): t1 + e2 for ph (bh + lo) + pl bh,
// t1 the product ph bh rounded, e2 its exact error plus the cross products
// (correct/dd_stage.h bounds what that drops).
QUORVANE_INLINE void dd_term(const double *wj, vec ph, vec pl, vec bh, const double *lo, const double *split_hi,
                             const double *split_lo, std::size_t below, vec &t1, vec &e2) {
  vec e;
#if defined(QUORVANE_DD_FUSED)
  // product_error() (kernels.h): exact as Dekker's, with no splits.
  (void)wj, (void)split_hi, (void)split_lo;
  t1 = ops::mul(ph, bh);
  e = product_error(ph, bh, t1);
#else
  dd_two_product(ph, ops::bcast(wj[2]), ops::bcast(wj[3]), bh, ops::load(split_hi + below),
                 ops::load(split_lo + below), t1, e);
#endif
  e2 = ops::add(e, ops::add(ops::mul_at(ph, lo + below), ops::mul(pl, bh)));
}

// A term t + e2 into an entry's sums: t into s by an exact two-sum, its
// error and e2 into acc, and |acc| into W.
QUORVANE_INLINE void dd_add_term(vec t, vec e2, vec &s, vec &acc, vec &W) {
  vec s_next, err;
  dd_two_sum(s, t, s_next, err);
  s = s_next;
  acc = ops::add(acc, ops::add(err, e2));
  W = ops::add(W, ops::magnitude(acc));
}

// The sums of entries k .. k + N W - 1 into `sums` (above).
template <int N>
QUORVANE_INLINE void dd_store_sums(int k, const vec *s, const vec *acc, const vec *W, const vec *F, const vec *top,
                                   double *sums, std::ptrdiff_t stride) {
  QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
    const std::ptrdiff_t at = k - 1 + g * ops::W;
    ops::store(sums + at, s[g]);
    ops::store(sums + stride + at, acc[g]);
    ops::store(sums + 2 * stride + at, W[g]);
    ops::store(sums + 3 * stride + at, F[g]);
    ops::store(sums + 4 * stride + at, top[g]);
  }
}

// T of entries k .. k + N W - 1 of row i (below).
template <int N>
QUORVANE_INLINE void largest_exponents(int i, int k, const std::size_t *offset, const double *w, const double *ex,
                                       vec *top) {
  QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
    top[g] = ops::bcast(-0x1p41); // below every exponent, the empty entries' too
  }
  for (int j = 0; j <= i - k; ++j) {
    const double *wj = w + 6 * static_cast<std::size_t>(j);
    if (wj[0] != 0.0) {
      const std::size_t below = offset[i - 1 - j] + (k - 1);
      const vec ew = ops::bcast(wj[5]);
      QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
        top[g] = ops::larger(top[g], ops::add_at(ew, ex + below + g * ops::W));
      }
    }
  }
}

// Entries k .. k + N W - 1 of row i, N groups of ops::W lanes: the groups
// share the loads of the weights, and each lane runs the loop of the first
// (lanes past their own last term read the zeros of the padding).
template <int N>
QUORVANE_INLINE void dd_entries(int i, int k, const std::size_t *offset, const double *w, const double *hi,
                                const double *lo, const double *split_hi, const double *split_lo,
                                const double *G, const double *R, const double *ex, double *sums,
                                std::ptrdiff_t stride) {
  const vec lowest = ops::bcast(exponent_magic - 1023);
  vec top[N];
  largest_exponents<N>(i, k, offset, w, ex, top);
  // f_j from exponent + (magic - T), exact in doubles (ops.h)
  vec unbias[N], s[N], acc[N], W[N], F[N];
  QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
    unbias[g] = ops::sub(ops::bcast(exponent_magic), top[g]);
    s[g] = acc[g] = W[g] = F[g] = ops::zero();
  }
  for (int j = 0; j <= i - k; ++j) {
    const double *wj = w + 6 * static_cast<std::size_t>(j);
    if (wj[0] == 0.0) {
      continue;
    }
    const std::size_t row = offset[i - 1 - j] + (k - 1);
    const vec ph = ops::bcast(wj[0]), pl = ops::bcast(wj[1]), ew = ops::bcast(wj[5]), pa = ops::bcast(wj[4]);
    QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
      const std::size_t below = row + g * ops::W;
      const vec biased = ops::add(ops::add_at(ew, ex + below), unbias[g]);
      const vec f = ops::power_of_two(ops::larger(biased, lowest)); // 0 where dropped
      vec t1, e2;
      dd_term(wj, ph, pl, ops::load(hi + below), lo, split_hi, split_lo, below, t1, e2);
      dd_add_term(ops::mul(t1, f), ops::mul(e2, f), s[g], acc[g], W[g]);
      const vec carried = ops::add_at(ops::mul_at(f, G + below), R + below); // f G + R
      F[g] = ops::add(F[g], ops::mul(pa, carried));
    }
  }
  dd_store_sums<N>(k, s, acc, W, F, top, sums, stride);
}

// The same sums where the stage runs unscaled (correct/dd_stage.h): every
// number in its own magnitude, weights and entries alike, so that T = 0,
// f = 1, nothing is dropped, and F sums |ph_j| G only (the stage adds what
// underflows to the bound itself).  Exponents, R and the row sums' T are
// not read; T is written as 0.
template <int N>
QUORVANE_INLINE void dd_entries_unscaled(int i, int k, const std::size_t *offset, const double *w, const double *hi,
                                         const double *lo, const double *split_hi, const double *split_lo,
                                         const double *G, double *sums, std::ptrdiff_t stride) {
  vec s[N], acc[N], W[N], F[N], top[N];
  QUORVANE_UNROLL for (int g = 0; g < N; ++g) { s[g] = acc[g] = W[g] = F[g] = top[g] = ops::zero(); }
  for (int j = 0; j <= i - k; ++j) {
    const double *wj = w + 6 * static_cast<std::size_t>(j);
    if (wj[0] == 0.0) {
      continue;
    }
    const std::size_t row = offset[i - 1 - j] + (k - 1);
    const vec ph = ops::bcast(wj[0]), pl = ops::bcast(wj[1]), pa = ops::bcast(wj[4]);
    QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
      const std::size_t below = row + g * ops::W;
      vec t1, e2;
      dd_term(wj, ph, pl, ops::load(hi + below), lo, split_hi, split_lo, below, t1, e2);
      dd_add_term(t1, e2, s[g], acc[g], W[g]);
      F[g] = ops::add(F[g], ops::mul_at(pa, G + below));
    }
  }
  dd_store_sums<N>(k, s, acc, W, F, top, sums, stride);
}

// Entries k_begin..k_end - 1 of row i (those up to i), k_begin - 1 a
// multiple of 2 ops::W and so k_end - 1 unless k_end > i: every group of
// lanes lies within the range, and only the range's sums are written, but
// for the lanes past i.  Scaled, or unscaled (above).
inline void dd_columns(int i, int k_begin, int k_end, const std::size_t *offset, const double *w,
                       const double *hi, const double *lo, const double *split_hi, const double *split_lo,
                       const double *G, const double *R, const double *ex, double *sums, std::ptrdiff_t stride,
                       bool unscaled) {
  const int last = k_end - 1 < i ? k_end - 1 : i;
  int k = k_begin;
  if (unscaled) {
    for (; k + ops::W <= last; k += 2 * ops::W) {
      dd_entries_unscaled<2>(i, k, offset, w, hi, lo, split_hi, split_lo, G, sums, stride);
    }
    if (k <= last) {
      dd_entries_unscaled<1>(i, k, offset, w, hi, lo, split_hi, split_lo, G, sums, stride);
    }
    return;
  }
  for (; k + ops::W <= last; k += 2 * ops::W) {
    dd_entries<2>(i, k, offset, w, hi, lo, split_hi, split_lo, G, R, ex, sums, stride);
  }
  if (k <= last) {
    dd_entries<1>(i, k, offset, w, hi, lo, split_hi, split_lo, G, R, ex, sums, stride);
  }
}
