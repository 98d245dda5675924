// The exact stage's passes from 128 to 512 bits in integer arithmetic of
// its own: numbers with a mantissa of N limbs of 64 bits (p = 64 N bits)
// and an exponent of 64 bits, each entry one dot product into a
// fixed-point accumulator.  They settle the entries exactly as the MPFR
// passes at the same precision would (exact_stage.h), at a fraction of the
// cost: MPFR's products and sums cost some 20 to 30 ns a term here at 128
// to 256 bits.  Where the compiler has no 128-bit integers, or GMP's limbs
// are not 64 bits, the MPFR passes run instead, as they do past 512 bits.
#ifndef QUORVANE_CORRECT_WIDE_PASS_H
#define QUORVANE_CORRECT_WIDE_PASS_H

#include <gmp.h>
#include <mpfr.h>

#if defined(__SIZEOF_INT128__) && GMP_LIMB_BITS == 64 && !defined(QUORVANE_NO_WIDE_PASS)
#define QUORVANE_WIDE_PASS 1

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpfr_numbers.h"

// The loops over limbs unrolled, N being known, so that the limbs stay in
// registers (as simd/kernels.h does for its strips).
#if !defined(QUORVANE_UNROLL)
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define QUORVANE_UNROLL _Pragma("GCC unroll 16")
#else
#define QUORVANE_UNROLL
#endif
#endif

namespace quorvane {
namespace correct {

// The error bound.  A wide number of N limbs is M 2^(e - 64 N), M an
// integer with 2^(64 N - 1) <= M < 2^(64 N), or zero (M = 0): a relative
// precision of u = 2^-p, p = 64 N, once rounded.  Entry (r, c) is the sum
// of the products of the weighted coefficients C(r - 1, j) x_j, each within
// u (1 + 2^-60) of its exact value (weighted_wide below), and the entries of
// column c - 1.  A product of two mantissas, below 2^(2 p), is formed but
// for its partial products of limbs i + j < N - 2, each below
// 2^128 2^(64 (N - 3)) = 2^(p - 64), less than N^2 2^(p - 64) in all: at
// most 2^(-p - 56) of the product, which is at least 2^(2 p - 2).  Each is added into a two's complement accumulator
// of N + 3 limbs (the product's N + 2 limbs kept, one for the sum of up to
// 1030 of them and its sign) whose unit is 2^(T - p - 128), T the largest
// exponent of a product, cut below that unit: less than one unit a term,
// m units in all, while the largest term is at least 2^(T - 2), so at most
// 2^(-p - 115) of the sum of the terms' magnitudes for m <= 1030 terms.
// For N = 2 every partial product is kept (2 N limbs).  The sum is rounded
// once to p bits, within u of itself.  With theta_{k-1} the relative
// error, against A, of column k - 1 (exact_stage.h), column k is then
// within
//   (1 + u (1 + 2^-60)) (1 + theta_{k-1}) (1 + 2^-55 u) (1 + u) - 1
//   <= (1 + u)^3 (1 + theta_{k-1}) - 1
// of A: the bound of the MPFR pass at p bits, which settle() applies.  So
// the passes settle entries by the same rule, and a settled entry is the
// double nearest its exact value whichever pass settled it.
template <int N> struct wide {
  std::uint64_t m[N] = {}; // least significant limb first
  std::int64_t e = 0;
  bool negative = false;
  bool zero() const { return m[N - 1] == 0; }
};

__extension__ typedef unsigned __int128 u128; // GCC and clang have it on 64-bit targets

inline int leading_zeros(std::uint64_t v) { return __builtin_clzll(v); } // v != 0

// The 64 bits of the number held in limbs m[0], m[1], ... (least
// significant first) from bit `at` up; m[at / 64 + 1] must exist.
inline std::uint64_t bits_from(const std::uint64_t *m, std::int64_t at) {
  const std::int64_t limb = at / 64;
  const int shift = static_cast<int>(at % 64);
  return (m[limb] >> shift) | ((m[limb + 1] << 1) << (63 - shift));
}

// The magnitude in limbs m[0..limbs - 1] times 2^scale, rounded to N limbs,
// to nearest with ties away from zero; m[limbs] and m[limbs + 1] must exist
// and be zero.
template <int N> wide<N> rounded_wide(const std::uint64_t *m, int limbs, std::int64_t scale, bool negative) {
  int top = limbs - 1;
  while (top >= 0 && m[top] == 0) {
    --top;
  }
  wide<N> w;
  if (top < 0) {
    return w; // zero
  }
  const std::int64_t length = 64 * top + 64 - leading_zeros(m[top]); // bits of the magnitude
  w.negative = negative;
  w.e = scale + length;
  if (length <= 64 * N) { // moved up, exactly
    const std::int64_t up = 64 * N - length;
    const int limbs_up = static_cast<int>(up / 64), bits_up = static_cast<int>(up % 64);
    for (int k = N - 1; k >= 0; --k) {
      const int from = k - limbs_up;
      const std::uint64_t high = from >= 0 ? m[from] : 0, low = from >= 1 ? m[from - 1] : 0;
      w.m[k] = (high << bits_up) | ((low >> 1) >> (63 - bits_up));
    }
    return w;
  }
  const std::int64_t cut = length - 64 * N;
  for (int k = 0; k < N; ++k) {
    w.m[k] = bits_from(m, cut + 64 * k);
  }
  if (((m[(cut - 1) / 64] >> ((cut - 1) % 64)) & 1u) != 0) { // the first bit cut off: up
    int k = 0;
    while (k < N && ++w.m[k] == 0) {
      ++k;
    }
    if (k == N) { // up to the next power of two
      w.m[N - 1] = std::uint64_t{1} << 63;
      w.e += 1;
    }
  }
  return w;
}

// sum_t a[t] b[-t], t < count, rounded to N limbs (b steps backwards).
template <int N> wide<N> wide_dot(int count, const wide<N> *a, const wide<N> *b) {
  std::int64_t T = INT64_MIN; // the largest exponent of a product
  for (int t = 0; t < count; ++t) {
    if (!a[t].zero() && !b[-t].zero()) {
      T = std::max(T, a[t].e + b[-t].e);
    }
  }
  const int low = N - 2 > 0 ? N - 2 : 0; // the limbs of a product not kept
  const int K = 2 * N - low;             // those kept
  const int L = K + 1;                   // the accumulator's
  std::uint64_t acc[L + 2] = {};         // two's complement, unit 2^(T - 128 N + 64 low)
  if (T == INT64_MIN) {
    return wide<N>();
  }
  for (int t = 0; t < count; ++t) {
    const wide<N> &x = a[t], &y = b[-t];
    const std::int64_t shift = T - (x.e + y.e);
    if (x.zero() || y.zero() || shift >= 64 * K) {
      continue; // zero, or below one unit: cut off
    }
    // the product of the mantissas from limb `low` up, then zeros
    std::uint64_t p[2 * K + 2];
    QUORVANE_UNROLL for (int k = 0; k < 2 * K + 2; ++k) { p[k] = 0; }
    QUORVANE_UNROLL for (int i = 0; i < N; ++i) {
      std::uint64_t carry = 0;
      QUORVANE_UNROLL for (int j = 0; j < N; ++j) {
        if (i + j >= low) {
          const u128 s = static_cast<u128>(x.m[i]) * y.m[j] + p[i + j - low] + carry;
          p[i + j - low] = static_cast<std::uint64_t>(s);
          carry = static_cast<std::uint64_t>(s >> 64);
        }
      }
      p[i + N - low] = carry;
    }
    // moved down by `shift` bits, those below the unit cut off, and added
    // or, negated (complemented plus one), subtracted
    const std::uint64_t flip = x.negative != y.negative ? ~std::uint64_t{0} : 0;
    const std::uint64_t *from = p + shift / 64;
    const int bits = static_cast<int>(shift % 64);
    std::uint64_t carry = flip & 1u;
    QUORVANE_UNROLL for (int k = 0; k < L; ++k) {
      const std::uint64_t q = k < K ? (from[k] >> bits) | ((from[k + 1] << 1) << (63 - bits)) : 0;
      const u128 s = static_cast<u128>(acc[k]) + (q ^ flip) + carry;
      acc[k] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
  }
  const bool negative = (acc[L - 1] >> 63) != 0;
  if (negative) { // the magnitude
    std::uint64_t carry = 1;
    for (int k = 0; k < L; ++k) {
      const u128 s = static_cast<u128>(~acc[k]) + carry;
      acc[k] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
  }
  return rounded_wide<N>(acc, L, T - 128 * N + 64 * low, negative);
}

// MPFR's value of a wide number, exactly, into v (of 64 N bits or more).
template <int N> void wide_to_mpfr(const wide<N> &w, mpfr_ptr v, mpz_ptr scratch) {
  if (w.zero()) {
    mpfr_set_zero(v, 1);
    return;
  }
  mpz_import(scratch, N, -1, sizeof w.m[0], 0, 0, w.m);
  mpfr_set_z_2exp(v, scratch, static_cast<mpfr_exp_t>(w.e - 64 * N), MPFR_RNDN); // exact
  if (w.negative) {
    mpfr_neg(v, v, MPFR_RNDN);
  }
}

// The weighted coefficients C(r - 1, j) x_j of rows 1..last_row as wide
// numbers: the binomial's leading 64 (N + 1) bits (within 2^(-64 N - 63) of
// it) times the mantissa of x_j, exactly, rounded once to N limbs: within
// u (1 + 2^-60) of the coefficient.  Pascal's triangle in GMP's integers.
template <int N> class weighted_wide {
public:
  template <class Pace> weighted_wide(const double *x, int last_row, Pace &pace) : offset_(last_row + 2, 0) {
    for (int r = 1; r <= last_row; ++r) {
      offset_[r + 1] = offset_[r] + r;
    }
    cx_.resize(offset_[last_row + 1]);
    pascal_rows(last_row, [&](int r, mp_integers &pascal) {
      for (int j = 0; j < r; ++j) {
        pace.step();
        cx_[offset_[r] + j] = weighted(pascal[j], x[j]);
      }
    });
  }
  // C(r - 1, j) x_j for j = 0, 1, ... at row(r)[j]
  const wide<N> *row(int r) const { return cx_.data() + offset_[r]; }

private:
  static wide<N> weighted(mpz_srcptr binomial, double xj) {
    if (xj == 0.0) {
      return wide<N>();
    }
    // the binomial's top N + 2 limbs, then its leading N + 1 limbs b, in
    // units of 2^below
    const std::int64_t size = static_cast<std::int64_t>(mpz_size(binomial));
    std::uint64_t top[N + 4] = {};
    for (int k = 0; k < N + 2; ++k) {
      const std::int64_t limb = size - (N + 2) + k;
      top[k] = limb >= 0 ? mpz_getlimbn(binomial, static_cast<mp_size_t>(limb)) : 0;
    }
    const int zeros = leading_zeros(top[N + 1]);
    const std::int64_t below = 64 * (size - (N + 2)) + 64 - zeros;
    std::uint64_t b[N + 1];
    for (int k = 0; k <= N; ++k) {
      b[k] = bits_from(top, 64 - zeros + 64 * k);
    }
    // |x_j| = f 2^(q - 64), f an integer of 64 bits with its top bit set
    int q;
    const double fraction = std::frexp(std::fabs(xj), &q); // exact, in [1/2, 1)
    const std::uint64_t f = static_cast<std::uint64_t>(std::ldexp(fraction, 64)); // exact
    std::uint64_t product[N + 4] = {};
    std::uint64_t carry = 0;
    for (int k = 0; k <= N; ++k) {
      const u128 s = static_cast<u128>(b[k]) * f + carry;
      product[k] = static_cast<std::uint64_t>(s);
      carry = static_cast<std::uint64_t>(s >> 64);
    }
    product[N + 1] = carry;
    return rounded_wide<N>(product, N + 2, below + (q - 64), xj < 0);
  }

  std::vector<std::size_t> offset_;
  std::vector<wide<N>> cx_;
};

} // namespace correct
} // namespace quorvane

#endif // 128-bit integers

#endif
