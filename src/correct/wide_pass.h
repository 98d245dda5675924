// The exact stage's passes from 128 to 512 bits in integer arithmetic of
// its own: numbers with a mantissa of N limbs of 64 bits (p = 64 N bits)
// and an exponent of 64 bits, each entry one dot product into fixed-point
// accumulators, carrying a bound on its error as ball arithmetic does.
// An entry is settled by its own error, not by the a priori bound of the
// MPFR passes (exact_stage.h), which with signed inputs is far above it;
// and a term costs a fraction of MPFR's (some 20 to 30 ns a term here at
// 128 to 256 bits).  Where the compiler has no 128-bit integers, or GMP's
// limbs are not 64 bits, the MPFR passes run instead, as they do past 512
// bits.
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
#include <limits>
#include <utility>
#include <vector>

#include "mpfr_numbers.h"
#include "numbers.h"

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

// The error, bounded with each entry.  A wide number of N limbs is
// M 2^(e - 64 N), M an integer with 2^(64 N - 1) <= M < 2^(64 N), or zero
// (M = 0): a relative precision of u = 2^-p, p = 64 N, once rounded.  Each
// entry v of the cone has a radius r with |v - V| <= r, V its exact value,
// as ball arithmetic has.  Column 1 is exact (r = 0): its entries are
// elements of x.  Entry (r, c) is the sum of the products w_j v_b of the
// weighted coefficients w_j of C(r - 1, j) x_j, each within
// delta = u (1 + 2^-60) of its exact value W_j (weighted_wide below), and
// the entries v_b of column c - 1.  With |W_j| <= |w_j| / (1 - delta),
//   |w_j v_b - W_j V_b| <= |w_j| |v_b - V_b| + |V_b| |w_j - W_j|
//                       <= |w_j| (r_b (1 + 2 u) + 2 u |v_b|) = |w_j| g_b.
// The products go into two accumulators, one for each sign, of magnitudes
// in units U = 2^(T - p - 128), T the largest exponent of a product (a
// product of mantissas times 2^(T - s), s >= 0, being at least 2^(T - s -
// 2)).  A product, moved down by s = 64 q + b bits, is formed but for its
// partial products of limbs i + j < N - 2 + q (none for N = 2 and q = 0),
// each below 2^(64 (i + j) + 128) of its units: below N^2 2^64 U in all
// once moved; the bits below U are cut off, less than one U more.  So each
// term is off by less than 2^71 U, m <= 1030 terms by less than 2^82 U,
// while the largest is at least 2^(p + 126) U: the cuts are below
// 2^(-p - 44) of the sum of the terms' magnitudes.  Each accumulator has
// N + 3 limbs, the N + 2 of a product and one for the sum of up to 1030
// of them.  The difference s of the two is rounded once to p bits, within
// 2^(E - p) of itself, 2^(E - 1) <= |s| < 2^E.  So the entry's radius is
//   sum_j |w_j| g_b + 2^(E - p),  g_b = r_b (1 + 2 u) + 2.1 u |v_b|,
// the cuts being within 0.1 u sum_j |w_j v_b|.  It is computed from above
// in 64-bit bounds (radius below), each term's bound from the leading limb
// of w_j.  An entry is settled once the ball [v - r, v + r] rounds to one
// double (settle_wide() below), or once r is below half the granularity of
// the exact value (exact_stage.h); a settled entry is the double nearest
// its exact value whichever pass settled it.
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

// A bound from above, m 2^e: m = 0 (zero), or m with its top bit set.
struct radius {
  std::uint64_t m = 0;
  std::int64_t e = 0;
};

// v 2^e, from above.
inline radius radius_up(u128 v, std::int64_t e) {
  radius r;
  const std::uint64_t high = static_cast<std::uint64_t>(v >> 64), low = static_cast<std::uint64_t>(v);
  if (high == 0) {
    if (low != 0) {
      const int zeros = leading_zeros(low);
      r.m = low << zeros;
      r.e = e - zeros;
    }
    return r;
  }
  const int zeros = leading_zeros(high);
  const u128 moved = v << zeros; // the top bit at bit 127
  r.m = static_cast<std::uint64_t>(moved >> 64);
  r.e = e + 64 - zeros;
  if (static_cast<std::uint64_t>(moved) != 0 && ++r.m == 0) { // bits cut off: up
    r.m = std::uint64_t{1} << 63;
    r.e += 1;
  }
  return r;
}

// a + b, from above.
inline radius radius_sum(radius a, radius b) {
  if (a.m == 0) {
    return b;
  }
  if (b.m == 0) {
    return a;
  }
  if (a.e < b.e) {
    std::swap(a, b);
  }
  const std::int64_t d = a.e - b.e;
  const u128 low = d < 64 ? (b.m >> d) + ((b.m & ((std::uint64_t{1} << d) - 1)) != 0 ? 1 : 0) : 1;
  return radius_up(static_cast<u128>(a.m) + low, a.e);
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

// What an entry v of radius r carries into a term of the next column per
// unit of its weighted coefficient: g = r (1 + 2 u) + 2.1 u |v|, from
// above (4 u |v|, and 2 u r below one unit of r).
template <int N> radius carried(const wide<N> &v, radius r) {
  const radius own = r.m == 0 ? r : radius_up(static_cast<u128>(r.m) + 1, r.e);
  if (v.zero()) {
    return own;
  }
  return radius_sum(own, radius_up(static_cast<u128>(v.m[N - 1]) + 1, v.e - 64 + 2 - 64 * N));
}

// The limbs of a product of two mantissas not formed (below), and those
// kept, from limb `product_low<N>()` up.
template <int N> constexpr int product_low() { return N - 2 > 0 ? N - 2 : 0; }
template <int N> constexpr int product_limbs() { return 2 * N - product_low<N>(); }

// The product of the mantissas of x and y moved down by 64 Q + bits bits
// (bits < 64), added into the product_limbs<N>() + 1 limbs of acc, whose
// unit is limb product_low<N>() of the product unmoved.  Partial products
// that would fall below limb Q + product_low<N>() of it are not formed:
// they are below a few units of acc, as those cut off at Q = 0 are.
template <int N, int Q> void add_product(const wide<N> &x, const wide<N> &y, int bits, std::uint64_t *acc) {
  const int first = product_low<N>() + Q; // the first limb of the product formed
  const int K = 2 * N - first;            // the limbs formed
  const int L = product_limbs<N>() + 1;   // acc's
  std::uint64_t p[K + 1];
  QUORVANE_UNROLL for (int k = 0; k <= K; ++k) { p[k] = 0; }
  QUORVANE_UNROLL for (int i = 0; i < N; ++i) {
    std::uint64_t carry = 0;
    QUORVANE_UNROLL for (int j = 0; j < N; ++j) {
      if (i + j >= first) {
        const u128 s = static_cast<u128>(x.m[i]) * y.m[j] + p[i + j - first] + carry;
        p[i + j - first] = static_cast<std::uint64_t>(s);
        carry = static_cast<std::uint64_t>(s >> 64);
      }
    }
    if (i + N - first >= 0) {
      p[i + N - first] = carry;
    }
  }
  std::uint64_t carry = 0;
  QUORVANE_UNROLL for (int k = 0; k < L; ++k) {
    const std::uint64_t q = k < K ? (p[k] >> bits) | ((p[k + 1] << 1) << (63 - bits)) : 0;
    const u128 s = static_cast<u128>(acc[k]) + q + carry;
    acc[k] = static_cast<std::uint64_t>(s);
    carry = static_cast<std::uint64_t>(s >> 64);
  }
}

// add_product<N, q>() for q = Q, Q + 1, ..., up to product_limbs<N>().
template <int N, int Q, int Past> struct products_from {
  static void add(int q, const wide<N> &x, const wide<N> &y, int bits, std::uint64_t *acc) {
    if (q == Q) {
      add_product<N, Q>(x, y, bits, acc);
    } else {
      products_from<N, Q + 1, Past>::add(q, x, y, bits, acc);
    }
  }
};
template <int N, int Past> struct products_from<N, Past, Past> {
  static void add(int, const wide<N> &, const wide<N> &, int, std::uint64_t *) {}
};

// The exponents of wide numbers and radii are also kept apart, zeros at
// zero_exponent, so that a dot product finds the magnitudes of its terms
// reading 8 bytes a number, without branches.  Exponents of numbers are
// below 2^40 in magnitude; sums of two stay far from overflow.
const std::int64_t zero_exponent = -(std::int64_t{1} << 60);
template <int N> std::int64_t exponent_or_zero(const wide<N> &w) { return w.zero() ? zero_exponent : w.e; }
inline std::int64_t exponent_or_zero(radius r) { return r.m == 0 ? zero_exponent : r.e; }

// sum_t a[t] b[-t], t < count, rounded to N limbs (b steps backwards), and
// its radius in *r: sum_t |a[t]| g[-t] plus the rounding, g[-t] what b[-t]
// carries (carried()); ae, be and ge hold their exponents.  The products
// are summed by sign, in two accumulators of magnitudes anchored at the
// largest; those below their unit, as most are at high precision, cost
// two readings of exponents.
template <int N>
wide<N> wide_dot(int count, const wide<N> *a, const std::int64_t *ae, const wide<N> *b, const std::int64_t *be,
                 const radius *g, const std::int64_t *ge, radius *r) {
  std::int64_t T = 2 * zero_exponent;  // the largest exponent of a product
  std::int64_t Tg = 2 * zero_exponent; // of a term of the radius
  for (int t = 0; t < count; ++t) {
    T = std::max(T, ae[t] + be[-t]);
    Tg = std::max(Tg, ae[t] + ge[-t]);
  }
  const int K = product_limbs<N>();
  const int L = K + 1;             // the accumulators'
  std::uint64_t plus[L + 2] = {};  // unit 2^(T - 128 N + 64 product_low<N>())
  std::uint64_t minus[L + 2] = {}; // the same
  u128 spread = 0;                 // the radius's terms, in units of 2^Tg
  for (int t = 0; t < count; ++t) {
    // |a| g < (a.m[N - 1] + 1) 2^(a.e - 64) g.m 2^g.e <= high 2^(a.e + g.e);
    // below one unit, or zero, it counts as one unit
    const std::int64_t d = Tg - (ae[t] + ge[-t]);
    if (d < 64) {
      const u128 product = static_cast<u128>(a[t].m[N - 1]) * g[-t].m + g[-t].m;
      spread += (((product >> 64) + 1) >> d) + 1;
    } else {
      spread += 1;
    }
    const std::int64_t shift = T - (ae[t] + be[-t]);
    if (shift < 64 * K) {
      const wide<N> &x = a[t], &y = b[-t];
      products_from<N, 0, K>::add(static_cast<int>(shift / 64), x, y, static_cast<int>(shift % 64),
                                  x.negative != y.negative ? minus : plus);
    }
  }
  const bool no_radius = Tg < zero_exponent, no_sum = T < zero_exponent; // every term zero
  *r = no_radius ? radius() : radius_up(spread, Tg);
  if (no_sum) {
    return wide<N>();
  }
  // the magnitude of plus - minus, and its sign
  int k = L - 1;
  while (k > 0 && plus[k] == minus[k]) {
    --k;
  }
  const bool negative = minus[k] > plus[k];
  const std::uint64_t *larger = negative ? minus : plus, *smaller = negative ? plus : minus;
  std::uint64_t sum[L + 2] = {};
  std::uint64_t borrow = 0;
  for (int j = 0; j < L; ++j) {
    const u128 s = static_cast<u128>(larger[j]) - smaller[j] - borrow;
    sum[j] = static_cast<std::uint64_t>(s);
    borrow = static_cast<std::uint64_t>(s >> 64) & 1u;
  }
  const wide<N> rounded = rounded_wide<N>(sum, L, T - 128 * N + 64 * product_low<N>(), negative);
  if (!rounded.zero()) { // the rounding, 2^(e - p)
    *r = radius_sum(*r, radius{std::uint64_t{1} << 63, rounded.e - 64 * N - 63});
  }
  return rounded;
}

// Whether the ball of centre v and radius r rounds to one double, as IEEE
// arithmetic rounds (to nearest), and then that double in *result; for v
// of 2^-1021 to 2^1023 in magnitude, and for infinities (false elsewhere).
// With the double d nearest v, every point of the ball rounds to d if r is
// less than the distance from v to the nearest midpoint between d and its
// neighbours.  That distance is read, from below, off the bits of v past
// the double's 53, in units of 2^(e - 128).  From 2^1024 on, every point
// of a ball of radius below 2^970 lies at 2^1024 - 2^970 or more, and
// rounds to the infinity of v's sign.
template <int N> bool settle_wide(const wide<N> &v, radius r, double *result) {
  if (!v.zero() && v.e >= 1025 && (r.m == 0 || r.e + 64 <= 970)) { // |v| >= 2^1024, r < 2^(r.e + 64)
    *result = v.negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (v.zero() || v.e < -1020 || v.e > 1023) {
    return false;
  }
  const std::uint64_t top = v.m[N - 1];
  bool rest = false; // limbs below the second
  for (int k = 0; k < N - 2; ++k) {
    rest = rest || v.m[k] != 0;
  }
  const u128 z = (static_cast<u128>(top & 0x7ff) << 64) | v.m[N - 2]; // past the 53 bits, from below
  const u128 half = static_cast<u128>(0x400) << 64, quarter = half >> 1;
  std::uint64_t mantissa = top >> 11;
  const bool up = z > half || (z == half && rest);
  u128 distance;
  if (up) {
    distance = z - half;
  } else if (z < half) {
    distance = half - z - 1;
    if (mantissa == std::uint64_t{1} << 52) { // d a power of two: the midpoint below is a quarter away
      distance = std::min(distance, z + quarter);
    }
  } else {
    return false; // a tie
  }
  if (r.m != 0) {
    const std::int64_t shift = r.e - (v.e - 128); // r = r.m 2^shift units
    if (shift >= 12) {
      return false; // r at least 2^75 units: more than half a unit of the double
    }
    const u128 units = shift >= 0 ? static_cast<u128>(r.m) << shift
                                  : (shift > -64 ? static_cast<u128>(r.m >> -shift) + 1 : u128{1});
    if (units >= distance) {
      return false;
    }
  } else if (distance == 0) {
    return false;
  }
  std::int64_t exponent = v.e - 1 + 1023; // the field of v's binade
  if (up && ++mantissa == std::uint64_t{1} << 53) {
    mantissa >>= 1;
    ++exponent;
  }
  *result = from_bits((v.negative ? std::uint64_t{1} << 63 : 0) | (static_cast<std::uint64_t>(exponent) << 52) |
                      (mantissa & ((std::uint64_t{1} << 52) - 1)));
  return true;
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
    exponents_.resize(cx_.size());
    pascal_rows(last_row, [&](int r, mp_integers &pascal) {
      for (int j = 0; j < r; ++j) {
        pace.step();
        cx_[offset_[r] + j] = weighted(pascal[j], x[j]);
        exponents_[offset_[r] + j] = exponent_or_zero(cx_[offset_[r] + j]);
      }
    });
  }
  // C(r - 1, j) x_j for j = 0, 1, ... at row(r)[j], their exponents at
  // exponents(r)[j]
  const wide<N> *row(int r) const { return cx_.data() + offset_[r]; }
  const std::int64_t *exponents(int r) const { return exponents_.data() + offset_[r]; }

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
  std::vector<std::int64_t> exponents_;
};

} // namespace correct
} // namespace quorvane

#endif // 128-bit integers

#endif
