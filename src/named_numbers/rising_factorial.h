// A row of the Stirling numbers of the first kind without the rows above
// it: the unsigned c(n, k) are the coefficients of the rising factorial
//   x (x + 1) ... (x + n - 1) = sum_k c(n, k) x^k,
// which a product tree forms from its n linear factors: each node the
// product of its halves, by Kronecker's substitution, each polynomial
// written as one integer with a slot of b bits per coefficient (b more than
// any coefficient of the product has: they are at most the product's value
// at x = 1) and multiplied by GMP, whose multiplication of long integers is
// subquadratic.  The coefficients are exact integers, whatever b is, so
// only the speed depends on the slot widths.
//
// GMP's words must be the package's 64-bit words; elsewhere the rows come
// from the triangle.
#ifndef QUORVANE_NAMED_NUMBERS_RISING_FACTORIAL_H
#define QUORVANE_NAMED_NUMBERS_RISING_FACTORIAL_H

#include "../config.h"
#include "integer_tables.h"

#if defined(QUORVANE_HAVE_MPFR)
#include "../correct/mpfr_numbers.h"

#include <gmp.h>

#if GMP_LIMB_BITS == 64 && GMP_NAIL_BITS == 0
#define QUORVANE_RISING_FACTORIAL

#include <vector>

namespace quorvane {
namespace integers {

// A polynomial with natural coefficients, each as little-endian words
// without leading zero words (empty for 0).
typedef std::vector<std::vector<word>> natural_polynomial;

// The polynomial written as one integer, coefficient k at bit k b.
inline std::vector<word> kronecker_pack(const natural_polynomial &p, long b) {
  std::vector<word> out(static_cast<std::size_t>((p.size() * b + 63) / 64) + 1, 0u);
  for (std::size_t k = 0; k < p.size(); ++k) {
    const long at = static_cast<long>(k) * b;
    for (std::size_t t = 0; t < p[k].size(); ++t) {
      const long bit = at + 64 * static_cast<long>(t);
      const int shift = static_cast<int>(bit & 63);
      out[bit >> 6] |= p[k][t] << shift;
      if (shift != 0) {
        out[(bit >> 6) + 1] |= p[k][t] >> (64 - shift);
      }
    }
  }
  while (out.size() > 1 && out.back() == 0) {
    out.pop_back();
  }
  return out;
}

// Coefficients 0 .. count - 1 of a product written with slots of b bits.
inline natural_polynomial kronecker_unpack(const std::vector<word> &v, std::size_t count, long b) {
  const natural_view all = {v.data(), static_cast<int>(v.size())};
  natural_polynomial p(count);
  const long words = (b + 63) / 64;
  for (std::size_t k = 0; k < count; ++k) {
    std::vector<word> &c = p[k];
    c.resize(static_cast<std::size_t>(words));
    for (long t = 0; t < words; ++t) {
      const long left = b - 64 * t; // the bits of the slot from word t on
      word w = bits_at(all, static_cast<long>(k) * b + 64 * t);
      if (left < 64) {
        w &= (word(1) << left) - 1u;
      }
      c[static_cast<std::size_t>(t)] = w;
    }
    while (!c.empty() && c.back() == 0) {
      c.pop_back();
    }
  }
  return p;
}

// x (x + 1) ... up to the factor x + hi - 1, from the factor x + lo.
// Short ones factor by factor, as the triangle's rows are formed: p times
// x + j is j p[k] + p[k - 1] at k, from the top down.
template <class Tick> natural_polynomial rising_factorial(int lo, int hi, Tick &tick) {
  if (hi - lo <= 32) {
    natural_polynomial p(static_cast<std::size_t>(hi - lo) + 1);
    p[0].push_back(1u);
    for (int j = lo; j < hi; ++j) {
      const int degree = j - lo + 1;
      for (int k = degree; k >= 0; --k) {
        std::vector<word> &t = p[static_cast<std::size_t>(k)];
        const std::vector<word> *below = k > 0 ? &p[static_cast<std::size_t>(k) - 1] : nullptr;
        const std::size_t own = t.size(), under = below != nullptr ? below->size() : 0;
        const std::size_t reach = (own > under ? own : under) + 1;
        t.resize(reach, 0u);
        word carry = 0;
        for (std::size_t l = 0; l < reach; ++l) {
          t[l] = multiply_add(static_cast<word>(j), t[l], l < under ? (*below)[l] : 0u, &carry);
        }
        while (!t.empty() && t.back() == 0) {
          t.pop_back();
        }
      }
    }
    tick(static_cast<std::int64_t>(hi - lo) * (hi - lo));
    return p;
  }
  const int mid = lo + (hi - lo) / 2;
  const natural_polynomial a = rising_factorial(lo, mid, tick), c = rising_factorial(mid, hi, tick);
  long b = 1; // the coefficients are at most prod (1 + j), below 2^b
  for (int j = lo; j < hi; ++j) {
    b += bit_count(static_cast<word>(j) + 1u);
  }
  std::vector<word> pa = kronecker_pack(a, b), pc = kronecker_pack(c, b);
  if (pa.size() < pc.size()) {
    pa.swap(pc);
  }
  std::vector<word> product(pa.size() + pc.size());
  mpn_mul(product.data(), pa.data(), static_cast<mp_size_t>(pa.size()), pc.data(),
          static_cast<mp_size_t>(pc.size()));
  tick(static_cast<std::int64_t>(product.size()));
  return kronecker_unpack(product, static_cast<std::size_t>(hi - lo) + 1, b);
}

// c(n, 0), ..., c(n, n), n >= 1.
template <class Tick> natural_polynomial stirling1_row(int n, Tick tick) {
  const correct::widest_exponent_range range; // GMP's allocator the package's while it runs
  return rising_factorial(0, n, tick);
}

} // namespace integers
} // namespace quorvane

#endif
#endif
#endif
