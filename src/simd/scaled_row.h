// The sums of one row of the log scale's recurrence (log_scale.h): for each
// entry k = 1..i of row i, over its terms j = 0..i - k,
//   T   the largest term exponent, e_w(j) + e_B(i - 1 - j, k - 1), from
//       2 zero_exponent,
//   s   the sum, j ascending from 0.0, of (m_w(j) * m_B) * 2^(exponent - T),
//       the scale 0 below 2^-1022,
// ops::W entries at a time (two such groups where the row has them), each
// lane with the operations of the scalar loop of log_scale::dot(), so that
// every instruction set gives its bits.  Only for finite numbers: a lane
// past its own last term reads the empty entries after the row (mantissa
// 0, exponent zero_exponent), which add zeros to s and never raise T above
// a term that is not zero.
//
// No include guard: kernels.h includes this body once per instruction set.
//
// Row r of the triangles M (mantissas) and E (exponents) starts at
// offset[r], followed by dd_padding empty entries; wm and we hold the
// weights of row i by j.  The sums go to sums[k - 1] (s) and
// sums[stride + k - 1] (T), and up to 2 ops::W - 1 entries past i.

template <int N>
QUORVANE_INLINE void scaled_entries(int i, int k, const std::size_t *offset, const double *wm, const double *we,
                                    const double *M, const double *E, double *sums, std::ptrdiff_t stride,
                                    double lowest_exponent) {
  const vec lowest = ops::bcast(exponent_magic - 1023);
  vec top[N];
  for (int g = 0; g < N; ++g) {
    top[g] = ops::bcast(lowest_exponent);
  }
  for (int j = 0; j <= i - k; ++j) {
    const std::size_t below = offset[i - 1 - j] + (k - 1);
    const vec ew = ops::bcast(we[j]);
    for (int g = 0; g < N; ++g) {
      top[g] = ops::larger(ops::add(ew, ops::load(E + below + g * ops::W)), top[g]);
    }
  }
  vec unbias[N], s[N];
  for (int g = 0; g < N; ++g) {
    unbias[g] = ops::sub(ops::bcast(exponent_magic), top[g]);
    s[g] = ops::zero();
  }
  for (int j = 0; j <= i - k; ++j) {
    const std::size_t below = offset[i - 1 - j] + (k - 1);
    const vec mw = ops::bcast(wm[j]), ew = ops::bcast(we[j]);
    for (int g = 0; g < N; ++g) {
      // e + (magic - T) = (e - T) + magic, every sum exact: integers whose
      // sums stay below 2^53 in size
      const vec biased = ops::add(ops::add(ew, ops::load(E + below + g * ops::W)), unbias[g]);
      const vec scale = ops::power_of_two(ops::larger(biased, lowest));
      s[g] = ops::add(s[g], ops::mul(ops::mul(mw, ops::load(M + below + g * ops::W)), scale));
    }
  }
  for (int g = 0; g < N; ++g) {
    ops::store(sums + (k - 1) + g * ops::W, s[g]);
    ops::store(sums + stride + (k - 1) + g * ops::W, top[g]);
  }
}

// Entries k_begin..k_end - 1 of row i (those up to i), k_begin - 1 a
// multiple of 2 ops::W and so k_end - 1 unless k_end > i: every group of
// lanes then lies within the range, and only the range's sums are written,
// but for the lanes past i.
inline void scaled_columns(int i, int k_begin, int k_end, const std::size_t *offset, const double *wm,
                           const double *we, const double *M, const double *E, double *sums,
                           std::ptrdiff_t stride, double lowest_exponent) {
  const int last = k_end - 1 < i ? k_end - 1 : i;
  int k = k_begin;
  for (; k + ops::W <= last; k += 2 * ops::W) {
    scaled_entries<2>(i, k, offset, wm, we, M, E, sums, stride, lowest_exponent);
  }
  if (k <= last) {
    scaled_entries<1>(i, k, offset, wm, we, M, E, sums, stride, lowest_exponent);
  }
}
