// Correctly rounded sums of the polynomials, by computing them exactly:
// the complete Bell polynomials (moments from cumulants), cumulants from
// moments, and the ordinary Bell polynomials, in GNU MPFR with as many bits
// as their exact values can need, then each rounded once to the nearest
// double.
//
// Exactness.  Write each finite nonzero argument as x_j = odd * 2^low_j,
// |x_j| < 2^top_j.  Every polynomial here of weight i is an integer
// combination of monomials x_j1 x_j2 ... with j1 + j2 + ... = i, so its
// value, and every partial sum the recurrences below form on the way to it,
// is an integer multiple of 2^lo(i), lo(i) = the least sum of low_j over the
// partitions of i, and is below M(i) 2^hi(i) in magnitude, hi(i) = the
// greatest sum of top_j, M(i) the sum of the absolute values of the integer
// coefficients of the partial sum.  Both extremes over partitions are one
// knapsack each:
//   lo(i) = min_j (low_j + lo(i - j)),  hi(i) = max_j (top_j + hi(i - j)).
// So hi(i) + log2 M(i) - lo(i) bits hold every such number exactly.  The
// coefficient masses are bounded by
//   complete Bell polynomials  Y_i: the Bell number B_i < (i + 1)^i;
//   cumulants kappa_i in the moments: sum_k (k - 1)! S(i, k), at most the
//     ordered Bell number, < (i + 1)^i 2^(i + 1);
//   ordinary Bell polynomials (i, k): the compositions of i, 2^(i - 1);
// and the binomial coefficients of the recurrences, below 2^1030, and their
// products with an argument are exact at 1100 bits.  Each number of weight
// i is kept at bits(i) = hi(i) - lo(i) + (i + 1) log2(i + 1) + i + 64, so
// every product and sum is exact and the final rounding is the only one.
//
// The cost follows the bits: about 53 i bits for arguments of 53 bits each,
// but an argument of 2^-1000 next to one of 2^1000 makes the numbers
// thousands of bits wider per order.  The caller's check for an interrupt
// runs every few milliseconds.
#ifndef QUORVANE_EXACT_SERIES_H
#define QUORVANE_EXACT_SERIES_H

#include "correct_rounding.h"
#include "../arithmetic/ieee_ops.h"

#if defined(QUORVANE_HAVE_MPFR)

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace quorvane {
namespace exact {

const mpfr_prec_t coefficient_bits = 1100;

// The bits that hold every number of weight 0..n of the arguments a[0..n-1]
// exactly, by the knapsacks above; `mass_bits(i)` bounds log2 M(i).
template <class Mass> std::vector<mpfr_prec_t> exact_bits(const double *a, int n, Mass mass_bits) {
  const long none_lo = std::numeric_limits<long>::max(), none_hi = std::numeric_limits<long>::min();
  std::vector<long> lo(n + 1, none_lo), hi(n + 1, none_hi);
  lo[0] = 0;
  hi[0] = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) {
      const double v = a[j - 1];
      if (v == 0.0 || lo[i - j] == none_lo) {
        continue;
      }
      int exponent;
      std::frexp(v, &exponent); // |v| < 2^exponent
      const long low = correct::lsb(v);
      lo[i] = std::min(lo[i], low + lo[i - j]);
      hi[i] = std::max(hi[i], static_cast<long>(exponent) + hi[i - j]);
    }
  }
  std::vector<mpfr_prec_t> bits(n + 1);
  for (int i = 0; i <= n; ++i) {
    const long span = lo[i] == none_lo ? 0 : hi[i] - lo[i];
    bits[i] = static_cast<mpfr_prec_t>(span + mass_bits(i) + 64) + coefficient_bits;
  }
  return bits;
}

inline long bell_mass_bits(int i) { return static_cast<long>(std::ceil(i * std::log2(i + 1.0))) + 1; }

// NA or NaN for the values whose arguments reach a non-finite one: the
// first NA among a[0..reach-1] if there is one, NaN otherwise.
inline double not_finite_value(const double *a, int reach) {
  for (int j = 0; j < reach; ++j) {
    if (correct::is_r_na(a[j])) {
      return a[j];
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

inline int leading_finite(const double *a, int n) {
  int finite = 0;
  while (finite < n && std::isfinite(a[finite])) {
    ++finite;
  }
  return finite;
}

// Pascal's triangle, a row at a time, exactly at 1100 bits.
class pascal_row {
public:
  explicit pascal_row(int n) : c_(static_cast<std::size_t>(n) + 1, coefficient_bits) {
    mpfr_set_ui(c_[0], 1, MPFR_RNDN);
  }
  // From row r - 1 to row r.
  void next(int r) {
    mpfr_set_ui(c_[r], 1, MPFR_RNDN);
    for (int c = r - 1; c >= 1; --c) {
      mpfr_add(c_[c], c_[c], c_[c - 1], MPFR_RNDN);
    }
  }
  mpfr_ptr operator[](int c) { return c_[c]; }

private:
  correct::mp_numbers c_;
};

// Moments from cumulants (cumulants = false: Y_1..Y_n of a, the complete
// Bell polynomials) or cumulants from moments (a the moments), exactly by
// the recurrence of the R functions,
//   m_i = sum_{j=1}^{i} C(i - 1, j - 1) kappa_j m_{i-j},   m_0 = 1,
// each rounded once into out[0..n-1].
template <class Check> void complete_bell(const double *a, int n, bool cumulants, double *out, Check check) {
  const correct::widest_exponent_range range;
  correct::pacer<Check> pace(check);
  const int finite = leading_finite(a, n);
  const std::vector<mpfr_prec_t> bits = exact_bits(a, finite, [cumulants](int i) {
    return bell_mass_bits(i) + (cumulants ? i + 1 : 0);
  });
  correct::mp_numbers kappa, m, given, t(2, coefficient_bits);
  kappa.reserve(finite + 1);
  m.reserve(finite + 1);
  given.reserve(finite + 1);
  for (int i = 0; i <= finite; ++i) {
    kappa.add(bits[i]);
    m.add(bits[i]);
    given.add(53);
    if (i > 0) {
      mpfr_set_d(given[i], a[i - 1], MPFR_RNDN);
    }
  }
  mpfr_set_ui(m[0], 1, MPFR_RNDN);
  pascal_row binomials(finite);
  correct::mp_numbers term(1, 64);
  for (int i = 1; i <= finite; ++i) {
    if (i > 1) {
      binomials.next(i - 1); // C(i - 1, .)
    }
    mpfr_set_prec(term[0], bits[i]);
    mpfr_ptr sum = cumulants ? kappa[i] : m[i];
    if (cumulants) {
      mpfr_set(m[i], given[i], MPFR_RNDN);
      mpfr_set(sum, given[i], MPFR_RNDN);
    } else {
      mpfr_set(kappa[i], given[i], MPFR_RNDN);
      mpfr_set_ui(sum, 0, MPFR_RNDN);
    }
    for (int j = 1; j <= (cumulants ? i - 1 : i); ++j) {
      if (mpfr_zero_p(kappa[j]) || mpfr_zero_p(m[i - j])) {
        continue;
      }
      mpfr_mul(term[0], kappa[j], m[i - j], MPFR_RNDN);
      mpfr_mul(term[0], term[0], binomials[j - 1], MPFR_RNDN);
      if (cumulants) {
        mpfr_sub(sum, sum, term[0], MPFR_RNDN);
      } else {
        mpfr_add(sum, sum, term[0], MPFR_RNDN);
      }
      pace.step();
    }
    out[i - 1] = correct::to_double(sum);
    correct::report(check, static_cast<double>(i) * i / (static_cast<double>(finite) * finite));
  }
  for (int i = finite + 1; i <= n; ++i) {
    out[i - 1] = not_finite_value(a, i);
  }
}

// The ordinary Bell polynomials of x, exactly, a column k at a time from
// column k - 1,
//   O(i, k) = sum_{j=1}^{i-k+1} x_j O(i - j, k - 1),
// each rounded once into O (column-major, leading dimension n + 1, set to
// +0.0 above the diagonal and in column 0 but O(0, 0) = 1).
template <class Check> void ordinary_bell(const double *x, int n, double *O, Check check) {
  const correct::widest_exponent_range range;
  correct::pacer<Check> pace(check);
  const std::ptrdiff_t ld = n + 1;
  for (std::ptrdiff_t t = 0; t < ld * ld; ++t) {
    O[t] = 0.0;
  }
  O[0] = 1.0;
  // The elements from the first non-finite one on are zeros here: the
  // entries that reach them are set apart below, and they reach no other.
  const int finite = leading_finite(x, n);
  std::vector<double> zeroed(x, x + n);
  for (int j = finite; j < n; ++j) {
    zeroed[j] = 0.0;
  }
  const std::vector<mpfr_prec_t> bits = exact_bits(zeroed.data(), n, [](int i) { return static_cast<long>(i); });
  correct::mp_numbers previous, current, term(1, 64), xs;
  previous.reserve(n + 1);
  current.reserve(n + 1);
  xs.reserve(n + 1);
  for (int i = 0; i <= n; ++i) {
    previous.add(bits[i]);
    current.add(bits[i]);
    xs.add(53);
    if (i > 0) {
      mpfr_set_d(xs[i], zeroed[i - 1], MPFR_RNDN);
    }
    mpfr_set_ui(previous[i], i == 0 ? 1 : 0, MPFR_RNDN); // column 0
  }
  for (int k = 1; k <= n; ++k) {
    // Column k from column k - 1, whose entries from row k - 1 on are read.
    for (int i = k; i <= n; ++i) {
      mpfr_set_prec(term[0], bits[i]);
      mpfr_ptr sum = current[i];
      mpfr_set_ui(sum, 0, MPFR_RNDN);
      for (int j = 1; j <= i - k + 1; ++j) {
        if (mpfr_zero_p(xs[j]) || mpfr_zero_p(previous[i - j])) {
          continue;
        }
        mpfr_mul(term[0], xs[j], previous[i - j], MPFR_RNDN);
        mpfr_add(sum, sum, term[0], MPFR_RNDN);
        pace.step();
      }
      O[i + ld * k] = correct::to_double(sum);
    }
    for (int i = k; i <= n; ++i) {
      mpfr_swap(previous[i], current[i]);
    }
    const double left = static_cast<double>(n - k) / n; // column k ends all but left^3 of the terms
    correct::report(check, 1 - ieee::opaque(left * left * left));
  }
  // Entries whose arguments x_1..x_{i-k+1} reach a non-finite element.
  for (int k = 1; k <= n; ++k) {
    for (int i = k + finite; i <= n; ++i) {
      O[i + ld * k] = not_finite_value(x, i - k + 1);
    }
  }
}

// Pascal's triangle, every row kept, exactly: row r at r + 2 bits, since
// C(r, c) < 2^r.
class binomial_triangle {
public:
  template <class Pace> binomial_triangle(int rows, Pace &pace) {
    rows_.reserve(rows);
    for (int r = 0; r < rows; ++r) {
      rows_.emplace_back(new correct::mp_numbers(static_cast<std::size_t>(r) + 1, r + 2));
      correct::mp_numbers &row = *rows_.back();
      for (int c = 0; c <= r; ++c) {
        if (c == 0 || c == r) {
          mpfr_set_ui(row[c], 1, MPFR_RNDN);
        } else {
          mpfr_add(row[c], (*rows_[r - 1])[c - 1], (*rows_[r - 1])[c], MPFR_RNDN);
        }
      }
      pace.step();
    }
  }
  mpfr_ptr operator()(int r, int c) { return (*rows_[r])[c]; }

private:
  std::vector<std::unique_ptr<correct::mp_numbers>> rows_;
};

// The bits F(k) adds to a number it multiplies: the spread between the
// highest and the lowest bit of the nonzero F(0..count - 1), and 64.
inline long spread_bits(const double *F, int count) {
  long low = std::numeric_limits<long>::max(), top = std::numeric_limits<long>::min();
  for (int k = 0; k < count; ++k) {
    if (F[k] != 0.0) {
      int exponent;
      std::frexp(F[k], &exponent);
      low = std::min(low, static_cast<long>(correct::lsb(F[k])));
      top = std::max(top, static_cast<long>(exponent));
    }
  }
  return low <= top ? top - low + 64 : 64;
}

// H(i) for the i whose arguments reach a non-finite element: the first NA
// among G(1..i) and F(0..i), else NaN.
inline double not_finite_sum(const double *F, const double *G, int n, int i) {
  const double from_G = not_finite_value(G, std::min(i, n));
  return correct::is_r_na(from_G) ? from_G : not_finite_value(F, i + 1);
}

// Faa di Bruno's sums for one pair of columns, exactly,
//   H(i) = sum_{k=0}^{i} F(k) B_{i,k}(G),   i = 0..n,
// the partial Bell polynomials a column k at a time from column k - 1,
//   B(i, k) = sum_{j=0}^{i-k} C(i - 1, j) G_{j+1} B(i - 1 - j, k - 1),
// each added times F(k) into H(i), which is rounded once into H[0..n].
// H(i) has no finite exact value (NA or NaN) where F(0..i) or G(1..i)
// holds a non-finite element.
template <class Check> void faa_di_bruno(const double *F, const double *G, int n, double *H, Check check) {
  const correct::widest_exponent_range range;
  correct::pacer<Check> pace(check);
  const int finite_G = leading_finite(G, n), finite_F = leading_finite(F, n + 1);
  const int finite = std::min(finite_G, finite_F - 1); // H(0..finite) are finite
  std::vector<double> g(G, G + n);
  for (int j = finite_G; j < n; ++j) {
    g[j] = 0.0;
  }
  const std::vector<mpfr_prec_t> bits = exact_bits(g.data(), n, bell_mass_bits);
  const long f_spread = spread_bits(F, finite_F);
  correct::mp_numbers previous, current, sums, term(1, 64), weighted(1, coefficient_bits), fk(1, 53);
  for (correct::mp_numbers *v : {&previous, &current, &sums}) {
    v->reserve(n + 1);
  }
  for (int i = 0; i <= n; ++i) {
    previous.add(bits[i]);
    current.add(bits[i]);
    sums.add(bits[i] + f_spread);
    mpfr_set_ui(previous[i], i == 0 ? 1 : 0, MPFR_RNDN); // column 0
    mpfr_set_ui(sums[i], 0, MPFR_RNDN);
  }
  if (finite_F > 0) {
    mpfr_set_d(sums[0], F[0], MPFR_RNDN); // F(0) B(0, 0)
  }
  binomial_triangle binomial(n, pace);
  for (int k = 1; k <= finite; ++k) {
    mpfr_set_d(fk[0], F[k], MPFR_RNDN);
    for (int i = k; i <= finite; ++i) {
      mpfr_set_prec(term[0], bits[i]);
      mpfr_ptr b = current[i];
      mpfr_set_ui(b, 0, MPFR_RNDN);
      for (int j = 0; j <= i - k; ++j) {
        if (g[j] == 0.0 || mpfr_zero_p(previous[i - 1 - j])) {
          continue;
        }
        mpfr_mul_d(weighted[0], binomial(i - 1, j), g[j], MPFR_RNDN);
        mpfr_mul(term[0], weighted[0], previous[i - 1 - j], MPFR_RNDN);
        mpfr_add(b, b, term[0], MPFR_RNDN);
        pace.step();
      }
      if (F[k] != 0.0 && !mpfr_zero_p(b)) {
        mpfr_set_prec(term[0], bits[i] + f_spread);
        mpfr_mul(term[0], b, fk[0], MPFR_RNDN);
        mpfr_add(sums[i], sums[i], term[0], MPFR_RNDN);
      }
    }
    for (int i = k; i <= finite; ++i) {
      mpfr_swap(previous[i], current[i]);
    }
    const double left = static_cast<double>(finite - k) / finite;
    correct::report(check, 1 - ieee::opaque(left * left * left));
  }
  for (int i = 0; i <= n; ++i) {
    H[i] = i <= finite ? correct::to_double(sums[i]) : not_finite_sum(F, G, n, i);
  }
}

} // namespace exact
} // namespace quorvane

#endif // QUORVANE_HAVE_MPFR

#endif
