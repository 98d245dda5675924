// The sums of one row of the log scale's recurrence (log_scale.h): for each
// entry k = 1..i of row i, over its terms j = 0..i - k,
//   T   the largest term exponent, e_w(j) + e_B(i - 1 - j, k - 1), from
//       2 zero_exponent,
//   s   the sum, j ascending from 0.0, of (m_w(j) * m_B) * 2^(exponent - T),
//       the scale 0 below 2^-1022,
// ops::W entries at a time (four or two such groups where the row has them), each
// lane with the operations of the scalar loop of log_scale::dot(), so that
// every instruction set gives its bits.  Only for finite numbers: a lane
// past its own last term reads the empty entries after the row (mantissa
// 0, exponent zero_exponent), which add zeros to s and never raise T above
// a term that is not zero.
//
// No include guard: kernels.h includes this body once per instruction set.
//
// Row r of the triangles M (mantissas) and E (exponents) starts at
// offset[r], followed by at least 4 ops::W - 1 empty entries (but for
// groups of lanes that end within the row); wm and we hold the weights of
// row i by j.  The sums go to sums[k - 1] (s) and sums[stride + k - 1] (T),
// and up to 4 ops::W - 1 entries past i.

template <int N>
QUORVANE_INLINE void scaled_entries(int i, int k, const std::size_t *offset, const double *wm, const double *we,
                                    const double *M, const double *E, double *sums, std::ptrdiff_t stride,
                                    double lowest_exponent) {
  const vec lowest = ops::bcast(exponent_magic - 1023);
  vec top[N];
  QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
    top[g] = ops::bcast(lowest_exponent);
  }
  for (int j = 0; j <= i - k; ++j) {
    const std::size_t below = offset[i - 1 - j] + (k - 1);
    const vec ew = ops::bcast(we[j]);
    QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
      top[g] = ops::larger(ops::add_at(ew, E + below + g * ops::W), top[g]);
    }
  }
  vec unbias[N], s[N];
  QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
    unbias[g] = ops::sub(ops::bcast(exponent_magic), top[g]);
    s[g] = ops::zero();
  }
  for (int j = 0; j <= i - k; ++j) {
    const std::size_t below = offset[i - 1 - j] + (k - 1);
    const vec mw = ops::bcast(wm[j]), ew = ops::bcast(we[j]);
    QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
      // e + (magic - T) = (e - T) + magic, every sum exact: integers whose
      // sums stay below 2^53 in size
      const vec biased = ops::add(ops::add_at(ew, E + below + g * ops::W), unbias[g]);
      const vec scale = ops::power_of_two(ops::larger(biased, lowest));
      s[g] = ops::add(s[g], ops::mul(ops::mul_at(mw, M + below + g * ops::W), scale));
    }
  }
  QUORVANE_UNROLL for (int g = 0; g < N; ++g) {
    ops::store(sums + (k - 1) + g * ops::W, s[g]);
    ops::store(sums + stride + (k - 1) + g * ops::W, top[g]);
  }
}

// Entries k_begin..k_end - 1 of row i (those up to i), k_begin - 1 a
// multiple of 4 ops::W and so k_end - 1 unless k_end > i: every group of
// lanes then lies within the range, and only the range's sums are written,
// but for the lanes past i.
inline void scaled_columns(int i, int k_begin, int k_end, const std::size_t *offset, const double *wm,
                           const double *we, const double *M, const double *E, double *sums,
                           std::ptrdiff_t stride, double lowest_exponent) {
  const int last = k_end - 1 < i ? k_end - 1 : i;
  int k = k_begin;
  for (; k + 3 * ops::W <= last; k += 4 * ops::W) {
    scaled_entries<4>(i, k, offset, wm, we, M, E, sums, stride, lowest_exponent);
  }
  if (k + ops::W <= last) {
    scaled_entries<2>(i, k, offset, wm, we, M, E, sums, stride, lowest_exponent);
    k += 2 * ops::W;
  }
  if (k <= last) {
    scaled_entries<1>(i, k, offset, wm, we, M, E, sums, stride, lowest_exponent);
  }
}
