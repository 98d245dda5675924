// The first stage of the correctly rounded mode: the recurrence in
// double-double arithmetic with a proved bound on the error of every entry
// (correct_rounding.h says what each stage does).
#ifndef QUORVANE_CORRECT_DD_STAGE_H
#define QUORVANE_CORRECT_DD_STAGE_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "../error_free.h"
#include "../ieee_ops.h"
#include "../simd/dispatch.h"
#include "numbers.h"

namespace quorvane {
namespace correct {

// The error bound of the double-double stage.
//
// Notation: u = 2^-53; a double-double is hi + lo with |lo| <= u |hi| (each
// pair below is renormalized by an exact two-sum, so that hi is hi + lo
// rounded to nearest).
//
// Coefficients.  Row r of Pascal's triangle is computed in double-double
// from row r - 1, C(r, c) = C(r - 1, c - 1) + C(r - 1, c), by two-sum of the
// high parts, the low parts and the two-sum's error added in doubles, and a
// fast two-sum.  Up to row 104 every coefficient is below 2^104, every
// operation acts on integers small enough to be exact, and the pairs are
// exact.  Past it each step adds at most 3.01 u^2 of the sum (two
// roundings of quantities below 2 u and u^2 of it), so that the relative
// error of row r is at most eps_r = 3.1 (r - 104) u^2: 2^-94 at row 1029.
//
// Weighted coefficients.  p_j = C(i - 1, j) x_j as a double-double (ph, pl):
// an exact product of ch and x_j, plus cl x_j and the product's error added
// in doubles, renormalized.  Two roundings of quantities below 2 u |ch x_j|,
// and an absolute error below 2^-1075 if cl x_j underflows, which the range
// check (|ch x_j| >= 2^-968) makes less than u^2 / 2 of it: the relative
// error against C x_j is at most eta = eps + 4 u^2.
//
// Terms.  With b = Bh + Bl the entry below (error at most E_b against the
// exact B_b), the term is t1 + e2: t1 + e = ph Bh exactly (Dekker, exact by
// the range checks below), e2 = e + (ph Bl + pl Bh), the product pl Bl
// dropped.  Against ph Bh with P = |ph Bh|: the cross products err by at
// most u^2 P each, plus 2^-1075 each if they underflow (below u^2 P / 2
// since P >= 2^-968), their sum by 2.01 u^2 P, the sum with e by 3.02 u^2 P,
// and the dropped product is at most u^2 P: 9.1 u^2 P in all.  With the
// error of p_j and of b,
//   |term - C x_j B_b| <= (1 + 2u) |ph| (E_b + rho |Bh|),
//   rho = 1.01 eps_max + 15 u^2,
// where eps_max is the error of the last row's coefficients.  Every entry
// keeps G = E + rho |hi|, rounded up, for the entries above it.
//
// The sum.  s runs through the terms' high parts by exact two-sums, whose
// errors err_j, with e2_j, are added in doubles to acc: q_j = err_j + e2_j,
// acc_j = acc_{j-1} + q_j.  s + the exact sum of the q_j is the exact sum
// of the terms; the two roundings of step j are at most u |q_j| and
// u |acc_j|, and |q_j| <= (1 + u) |acc_j| + |acc_{j-1}|, so that all of them
// together are at most u (3 + u) W with W = sum_j |acc_j|.  The result,
// s + acc, is renormalized by an exact two-sum.
//
// So, for an entry of m terms,
//   E <= (1 + 2u) F + 3.01 u W,   F = sum_j |ph_j| G_j,
// and F and W are themselves computed in doubles, by m roundings each of
// nonnegative quantities (no underflow: the range checks keep every
// nonzero product |ph_j| G_j at 2^-1020 or more): each is below its
// computed value times 1 + 2 (m + 1) u.  The bound is computed as
//   E = (F + 2^-51 W) * (1 + (2 m + 40) u),
// whose factor covers those, the (1 + 2u), and the three roundings of the
// bound's own expression.
//
// Range checks, for each entry: every nonzero |ph_j| times every nonzero
// |Bh| of the column below is at least 2^-968 (the two-products are then
// exact and the cross products' underflow is accounted for above), and
// every nonzero |ph_j| times every nonzero G below at least 2^-1020; |ph_j|
// and |hi| at most 2^990 (no split overflows, no product of two of them
// does unnoticed); hi, lo, F and W finite (an overflow on the way shows
// there, as infinities and NaN persist).  The checks use the smallest
// nonzero |ph_j| of the first j of each row and the smallest nonzero |Bh|
// and G of each column so far: sufficient conditions, cheap to keep.  An
// entry that fails gets E = G = infinity, and the entries that use it a
// bound that is infinite or NaN, which certifies nothing.
// Smallest and largest magnitudes the double-double stage trusts.
const double tiny_product = 0x1p-968;
const double tiny_bound_product = 0x1p-1020;
const double large = 0x1p990;
const double small_value = 0x1p-960;

// The working state of the double-double stage: the rows of the triangle
// so far, row r at offset[r], entries c = 0..r followed by dd_padding
// zeros, which the last vector of a row may read; Pascal's triangle; the
// weighted coefficients of the current row; the row sums.
struct dd_rows {
  explicit dd_rows(int n)
      : offset(n + 2), c_hi(n + 1, 0.0), c_lo(n + 1, 0.0), w(5 * static_cast<std::size_t>(n + 1)),
        prefix_min(n + 1), column_min(n + 1, std::numeric_limits<double>::infinity()),
        column_min_G(n + 1, std::numeric_limits<double>::infinity()), stride(n + 1 + simd::dd_padding),
        sums(4 * static_cast<std::size_t>(stride)) {
    for (int r = 0; r <= n; ++r) {
      offset[r + 1] = offset[r] + r + 1 + simd::dd_padding;
    }
    const std::size_t cells = offset[n + 1];
    for (std::vector<double> *v : {&hi, &lo, &split_hi, &split_lo, &G}) {
      v->assign(cells, 0.0);
    }
    // The bound's own arithmetic is kept unfused too (opaque products): the
    // only fused multiply-add of the package is the exact product error of
    // the row sums on processors with FMA (simd/kernels.h).
    const double u2 = u * u;
    const double eps_max = n - 1 > 104 ? ieee::opaque(3.1 * (n - 1 - 104)) * u2 : 0.0;
    const double rho = ieee::opaque(1.01 * eps_max) + 15 * u2;
    rho_up = ieee::opaque(rho * (1 + 4 * u));
    hi[0] = 1.0; // B(0, 0), exact
    split(1.0, split_hi[0], split_lo[0]);
    G[0] = rho_up * (1 + 4 * u);
    column_min[0] = 1.0;
    column_min_G[0] = G[0];
  }

  std::vector<std::size_t> offset;
  std::vector<double> hi, lo, split_hi, split_lo, G;
  std::vector<double> c_hi, c_lo;     // row r of Pascal's triangle
  std::vector<double> w;              // ph, pl, the split of ph, |ph|, per j
  std::vector<double> prefix_min;     // of the nonzero |ph| of the first j
  std::vector<double> column_min;     // smallest nonzero |hi| of each column
  std::vector<double> column_min_G;   // smallest nonzero G of each column
  std::ptrdiff_t stride;
  std::vector<double> sums;           // the row sums (simd/dd_row.h)
  double rho_up = 0.0;
};

// Row r of the coefficients from row r - 1, in place.
inline void next_coefficients(dd_rows &s, int r) {
  if (r == 0) {
    s.c_hi[0] = 1.0;
    return;
  }
  for (int c = r; c >= 1; --c) {
    double sum, e;
    two_sum(s.c_hi[c - 1], s.c_hi[c], sum, e);
    const double v = e + (s.c_lo[c - 1] + s.c_lo[c]);
    s.c_hi[c] = sum + v;
    s.c_lo[c] = v - (s.c_hi[c] - sum);
  }
}

// The weighted coefficients p_j = C(i - 1, j) x_j of row i, and the prefix
// minima of their nonzero magnitudes (0 once one of them is out of range).
inline void weigh(dd_rows &s, const double *x, int i) {
  double running = std::numeric_limits<double>::infinity();
  for (int j = 0; j < i; ++j) {
    double ch_s, cl_s, x_hi, x_lo, q, f;
    split(s.c_hi[j], ch_s, cl_s);
    split(x[j], x_hi, x_lo);
    two_product(s.c_hi[j], ch_s, cl_s, x[j], x_hi, x_lo, q, f);
    const double h = f + ieee::opaque(s.c_lo[j] * x[j]);
    const double ph = q + h;
    const double pl = h - (ph - q);
    const double a = std::fabs(ph);
    if (x[j] != 0.0) {
      const bool safe = std::fabs(q) >= tiny_product && a <= large;
      running = safe ? std::min(running, a) : 0.0;
    }
    s.prefix_min[j] = running;
    double ph_hi, ph_lo;
    split(ph, ph_hi, ph_lo);
    double *wj = &s.w[5 * static_cast<std::size_t>(j)];
    wj[0] = ph;
    wj[1] = pl;
    wj[2] = ph_hi;
    wj[3] = ph_lo;
    wj[4] = a;
  }
}

// Whether hi + lo, with error at most E, rounds to hi whatever the exact
// value: hi in the normal range, not near the ends, and hi + lo farther
// than E from both midpoints around hi (strictly: a midpoint itself is left
// to the exact stage, which knows the tie).  The gap below a power of two
// is half the one above.
inline bool certified(double h, double l, double E) {
  if (h == 0.0) {
    return E == 0.0;
  }
  if (E == std::numeric_limits<double>::infinity() || std::fabs(h) < small_value) {
    return false;
  }
  const double mag = std::fabs(h);
  const double toward = h > 0 ? l : -l; // lo, away from zero positive
  const double up = from_bits(bits_of(mag) + 1) - mag;
  const double down = mag - from_bits(bits_of(mag) - 1);
  return toward + E < 0.5 * up && E - toward < 0.5 * down;
}

// Entry (i, k) from its row sums: the pair, its bound E and the bound G of
// the entries above, and whether it is certified.
inline bool finish_entry(dd_rows &s, int i, int k) {
  const double inf = std::numeric_limits<double>::infinity();
  const int m = i - k + 1;
  double h, l;
  two_sum(s.sums[k - 1], s.sums[s.stride + k - 1], h, l);
  const double Wl = s.sums[2 * s.stride + k - 1], Fl = s.sums[3 * s.stride + k - 1];
  const double factor = 1 + ieee::opaque(static_cast<double>(2 * m + 40) * u);
  double E = ieee::opaque((Fl + ieee::opaque(0x1p-51 * Wl)) * factor);
  const bool finite = std::isfinite(h) && std::isfinite(l) && std::isfinite(E);
  const bool in_range = std::fabs(h) <= large && s.prefix_min[m - 1] * s.column_min[k - 1] >= tiny_product &&
                        s.prefix_min[m - 1] * s.column_min_G[k - 1] >= tiny_bound_product;
  if (!(finite && in_range)) {
    E = inf;
  }
  if (h == 0.0) {
    h = 0.0; // +0, whatever the signs of the zeros summed
  }
  const std::size_t at = s.offset[i] + k;
  s.hi[at] = h;
  s.lo[at] = l;
  if (E != inf) {
    split(h, s.split_hi[at], s.split_lo[at]);
    s.G[at] = ieee::opaque((E + ieee::opaque(s.rho_up * std::fabs(h))) * (1 + 4 * u));
  } else {
    s.G[at] = inf;
  }
  return certified(h, l, E);
}

// The column minima, with row i.
inline void update_minima(dd_rows &s, int i) {
  for (int k = 1; k <= i; ++k) {
    const std::size_t at = s.offset[i] + k;
    if (s.hi[at] != 0.0) {
      s.column_min[k] = std::min(s.column_min[k], std::fabs(s.hi[at]));
    }
    if (s.G[at] != 0.0) {
      s.column_min_G[k] = std::min(s.column_min_G[k], s.G[at]);
    }
  }
}

// The double-double stage: certified entries into B, the others listed.
// x is finite.
template <class Check>
void dd_stage(const double *x, double *B, int n, Check &check, std::vector<std::pair<int, int>> &uncertified) {
  const std::ptrdiff_t ld = n + 1;
  dd_rows s(n);
  const simd::kernel_set &kernels = simd::kernels();
  for (int i = 1; i <= n; ++i) {
    check();
    next_coefficients(s, i - 1);
    weigh(s, x, i);
    kernels.dd_row(i, s.offset.data(), s.w.data(), s.hi.data(), s.lo.data(), s.split_hi.data(),
                   s.split_lo.data(), s.G.data(), s.sums.data(), s.stride);
    for (int k = 1; k <= i; ++k) {
      if (finish_entry(s, i, k)) {
        B[i + ld * k] = s.hi[s.offset[i] + k];
      } else {
        uncertified.emplace_back(i, k);
      }
    }
    update_minima(s, i);
    // a fifth of the bar, by terms: row i ends (i/n)^3 of them
    const double done = static_cast<double>(i) / n;
    report(check, 0.2 * done * done * done);
  }
}

} // namespace correct
} // namespace quorvane

#endif
