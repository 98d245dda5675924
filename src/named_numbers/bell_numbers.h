// A Bell number on its own, without the triangle below it, by Dobinski's
// formula
//   B_n = e^-1 sum_{k >= 0} k^n / k!.
// With the first K + 1 terms, A = sum_{k <= K} k^n K! / k! is an integer,
// formed by Horner's rule, A_k = k A_(k-1) + k^n, and
//   B_n = (A / K! + tail) / e,   tail = sum_{k > K} k^n / k!.
// K is taken past the largest term, where each term is at most half the one
// before and the next is below 2^-40: the tail is then below 2^-39.  A / K!
// and e^-1 in MPFR at 32 bits more than B_n has are off by less than 2^-28
// together, so the integer nearest to (A / K!) / e is B_n, exactly.
//
// The work is K powers k^n (K about n, each a product of numbers of n log2 k
// bits), where the triangle costs n^2 / 2 multiplications of numbers of up
// to n log2 n bits by a word.
#ifndef QUORVANE_NAMED_NUMBERS_BELL_NUMBERS_H
#define QUORVANE_NAMED_NUMBERS_BELL_NUMBERS_H

#include "../config.h"

#if defined(QUORVANE_HAVE_MPFR)
#include "../arithmetic/ieee_ops.h"
#include "../correct/mpfr_numbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane {
namespace integers {

// The number of terms past which Dobinski's tail is below 2^-39: the
// first k where the ratio of term k + 1 to term k is below 1/2 and term
// k + 1 below 2^-40, found by doubling k and then halving the interval (the
// condition holds from some k on, since past the largest term both
// decrease).  The doubles here only choose K, with a margin far beyond
// their rounding.
inline bool tail_is_small(double n, unsigned long k) {
  const double kk = static_cast<double>(k);
  const double log_ratio = ieee::product(n, std::log1p(1.0 / kk)) - std::log(kk + 1.0); // log t_(k+1) / t_k
  const double log_next = ieee::product(n, std::log(kk + 1.0)) - std::lgamma(kk + 2.0); // log t_(k+1)
  return log_ratio < -0.6931471805599453 && log_next < -27.725887222397812; // log 2, 40 log 2
}

inline unsigned long dobinski_terms(int n) {
  unsigned long high = 1;
  while (!tail_is_small(n, high)) {
    high *= 2;
  }
  unsigned long low = high / 2; // the condition fails at low (or low is 0)
  while (high - low > 1) {
    const unsigned long mid = low + (high - low) / 2;
    (tail_is_small(n, mid) ? high : low) = mid;
  }
  return high;
}

// B_n as the words of a natural number, n >= 2.  `tick` is called once a
// term, with the words the term took.
template <class Tick> void bell_by_dobinski(int n, std::vector<word> *out, Tick tick) {
  const correct::widest_exponent_range range;
  const unsigned long terms = dobinski_terms(n);
  correct::mp_integers z(3); // A, k^n, K!
  // An even k's power is its half's shifted by n bits: the powers of the
  // first half are kept for that, as long as they take less than 256 MB.
  const unsigned long kept = std::min<unsigned long>(
      terms / 2, static_cast<unsigned long>(2147483648.0 / (ieee::product(n, std::log2(terms + 1.0)) + 64.0)));
  correct::mp_integers powers(kept + 1);
  mpz_set_ui(z[0], 1); // A_1 = 1^n
  mpz_set_ui(powers[std::min<unsigned long>(1, kept)], 1);
  for (unsigned long k = 2; k <= terms; ++k) {
    mpz_mul_ui(z[0], z[0], k);
    if (k % 2 == 0 && k / 2 <= kept) {
      mpz_mul_2exp(z[1], powers[k / 2], static_cast<mp_bitcnt_t>(n));
    } else {
      mpz_ui_pow_ui(z[1], k, static_cast<unsigned long>(n));
    }
    if (k <= kept) {
      mpz_set(powers[k], z[1]);
    }
    mpz_add(z[0], z[0], z[1]);
    tick(static_cast<std::int64_t>(mpz_size(z[1])));
  }
  mpz_fac_ui(z[2], terms);
  const long bits = static_cast<long>(mpz_sizeinbase(z[0], 2)) - static_cast<long>(mpz_sizeinbase(z[2], 2)) + 32;
  correct::mp_numbers x(2, bits > 64 ? bits : 64);
  mpfr_set_z(x[0], z[0], MPFR_RNDN);
  mpfr_div_z(x[0], x[0], z[2], MPFR_RNDN);
  mpfr_set_si(x[1], -1, MPFR_RNDN);
  mpfr_exp(x[1], x[1], MPFR_RNDN);
  mpfr_mul(x[0], x[0], x[1], MPFR_RNDN);
  mpfr_get_z(z[0], x[0], MPFR_RNDN);
  out->assign((mpz_sizeinbase(z[0], 2) + 63) / 64, 0u);
  size_t written = 0;
  mpz_export(out->data(), &written, -1, sizeof(word), 0, 0, z[0]);
  out->resize(written);
}

} // namespace integers
} // namespace quorvane

#endif
#endif
