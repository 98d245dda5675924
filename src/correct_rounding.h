// The matrix of partial Bell polynomials with every entry the double nearest
// to its exact value, ties to even: the mode accuracy = "correct".
//
// Two stages.
//
// 1. A compensated recurrence in double-double arithmetic (hi + lo), with a
//    bound E(i, k) on the error of every entry, proved below and computed in
//    the same loop.  hi + lo rounded once is the answer wherever no rounding
//    boundary (a midpoint between doubles) lies within E of it.  Where
//    double-double cannot be trusted (a product or sum could overflow, an
//    error term could underflow, a value is not finite) the entry stays
//    uncertified, and so do the entries that depend on it, through their
//    bounds.
// 2. For what is left, the cone of entries the uncertified ones depend on,
//    recomputed in GNU MPFR at 64, 128, 256, ... bits (Ziv's strategy), with
//    an exponent range wide enough that nothing over- or underflows.  An
//    entry is settled when both ends of its error interval round to the same
//    double, or, for exact zeros and exact ties that no interval ever
//    settles, when the bound falls below half the granularity of the exact
//    value (below), which then is known exactly.
//
// Entries whose arguments x_1, ..., x_{i-k+1} include an infinity, NaN or
// NA have no finite exact value.  They are NA when one of those arguments
// is R's NA (the payload of the first NA among them is kept), and NaN
// otherwise.  Every other entry is correctly rounded, including those whose
// earlier entries overflow or underflow in doubles; an exact zero is +0, an
// exact value of magnitude 2^1024 - 2^970 or more is an infinity of its
// sign, and a tiny one is rounded to a subnormal or a signed zero as IEEE
// arithmetic rounds it.
//
// Without MPFR (QUORVANE_HAVE_MPFR undefined) this header declares nothing:
// the package builds and refuses the mode.
#ifndef QUORVANE_CORRECT_ROUNDING_H
#define QUORVANE_CORRECT_ROUNDING_H

#if defined(QUORVANE_HAVE_MPFR)

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "error_free.h"
#include "ieee_ops.h"
#include "simd/dispatch.h"

namespace quorvane {
namespace correct {

// ---------------------------------------------------------------------------
// Pacing of interrupt checks: the caller's check runs at least every two
// milliseconds of work, whatever the cost of one step (an MPFR product at
// 50,000 bits costs a thousand times one at 64).  Reading the clock costs
// about as much as a few steps at low precision, so it is read every 8.
template <class Check> class pacer {
public:
  explicit pacer(Check &check) : check_(check), last_(clock::now()) {}
  void step() {
    if (++steps_ % 8 == 0) {
      const clock::time_point now = clock::now();
      if (now - last_ > std::chrono::milliseconds(2)) {
        check_();
        last_ = clock::now();
      }
    }
  }

private:
  typedef std::chrono::steady_clock clock;
  Check &check_;
  clock::time_point last_;
  unsigned steps_ = 0;
};

// ---------------------------------------------------------------------------
// Bits of doubles.

inline std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// R's NA is a NaN whose lower word is 1954; R_IsNA() asks exactly that.
inline bool is_r_na(double v) { return std::isnan(v) && (bits_of(v) & 0xffffffffu) == 1954u; }

// Exponent of the lowest set bit of a finite nonzero double v: v is an odd
// integer times 2^lsb(v).
inline int lsb(double v) {
  const std::uint64_t b = bits_of(v);
  const int field = static_cast<int>((b >> 52) & 0x7ff);
  std::uint64_t mantissa = b & ((std::uint64_t{1} << 52) - 1);
  int e = -1074; // subnormal: mantissa * 2^-1074
  if (field != 0) {
    mantissa |= std::uint64_t{1} << 52;
    e = field - 1075;
  }
  int zeros = 0;
  while ((mantissa & 1u) == 0) {
    mantissa >>= 1;
    ++zeros;
  }
  return e + zeros;
}

// ---------------------------------------------------------------------------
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
struct dd_bound {
  double rho;
};

// Smallest and largest magnitudes the double-double stage trusts.
const double tiny_product = 0x1p-968;
const double tiny_bound_product = 0x1p-1020;
const double large = 0x1p990;
const double small_value = 0x1p-960;

// The double-double stage: certified entries into B, the others listed.
// x is finite.
template <class Check>
void dd_stage(const double *x, double *B, int n, Check &check,
              std::vector<std::pair<int, int>> &uncertified) {
  const std::ptrdiff_t ld = n + 1;
  const double inf = std::numeric_limits<double>::infinity();
  // Rows of the triangle, row r at offset[r], entries c = 0..r followed by
  // dd_padding zeros, which the last vector of a row may read.
  std::vector<std::size_t> offset(n + 2);
  for (int r = 0; r <= n; ++r) {
    offset[r + 1] = offset[r] + r + 1 + simd::dd_padding;
  }
  const std::size_t cells = offset[n + 1];
  std::vector<double> hi(cells, 0.0), lo(cells, 0.0), split_hi(cells, 0.0), split_lo(cells, 0.0),
      G(cells, 0.0);
  // The bound's own arithmetic is kept unfused too (opaque products): the
  // only fused multiply-add of the package is the exact product error of
  // the row sums on processors with FMA (simd/kernels.h).
  const double u2 = u * u;
  const double eps_max = n - 1 > 104 ? ieee::opaque(3.1 * (n - 1 - 104)) * u2 : 0.0;
  const double rho = ieee::opaque(1.01 * eps_max) + 15 * u2;
  const double rho_up = ieee::opaque(rho * (1 + 4 * u));
  hi[0] = 1.0; // B(0, 0), exact
  split(1.0, split_hi[0], split_lo[0]);
  G[0] = rho_up * (1 + 4 * u);
  // Smallest nonzero |hi| and G of each column so far.
  std::vector<double> column_min(n + 1, inf), column_min_G(n + 1, inf);
  column_min[0] = 1.0;
  column_min_G[0] = G[0];

  // Pascal's triangle in double-double, row by row.
  std::vector<double> c_hi(n + 1, 0.0), c_lo(n + 1, 0.0);
  // The weighted coefficients of a row: ph, pl, the split of ph, |ph|; and
  // the prefix minima of the nonzero |ph|.
  std::vector<double> w(5 * static_cast<std::size_t>(n + 1));
  std::vector<double> prefix_min(n + 1);
  // The sums of a row's entries (simd/dd_row.h).
  const std::ptrdiff_t stride = n + 1 + simd::dd_padding;
  std::vector<double> sums(4 * static_cast<std::size_t>(stride));
  const simd::kernel_set &kernels = simd::kernels();

  for (int i = 1; i <= n; ++i) {
    check();
    // Row i - 1 of the coefficients.
    const int r = i - 1;
    if (r == 0) {
      c_hi[0] = 1.0;
    } else {
      for (int c = r; c >= 1; --c) {
        double s, e;
        two_sum(c_hi[c - 1], c_hi[c], s, e);
        const double v = e + (c_lo[c - 1] + c_lo[c]);
        c_hi[c] = s + v;
        c_lo[c] = v - (c_hi[c] - s);
      }
    }
    double running = inf;
    for (int j = 0; j < i; ++j) {
      double ch_s, cl_s, x_hi, x_lo, q, f;
      split(c_hi[j], ch_s, cl_s);
      split(x[j], x_hi, x_lo);
      two_product(c_hi[j], ch_s, cl_s, x[j], x_hi, x_lo, q, f);
      const double h = f + ieee::opaque(c_lo[j] * x[j]);
      const double ph = q + h;
      const double pl = h - (ph - q);
      const double a = std::fabs(ph);
      if (x[j] != 0.0) {
        const bool safe = std::fabs(q) >= tiny_product && a <= large;
        running = safe ? std::min(running, a) : 0.0;
      }
      prefix_min[j] = running;
      double ph_hi, ph_lo;
      split(ph, ph_hi, ph_lo);
      double *wj = &w[5 * static_cast<std::size_t>(j)];
      wj[0] = ph;
      wj[1] = pl;
      wj[2] = ph_hi;
      wj[3] = ph_lo;
      wj[4] = a;
    }

    const std::size_t row = offset[i];
    kernels.dd_row(i, offset.data(), w.data(), hi.data(), lo.data(), split_hi.data(),
                   split_lo.data(), G.data(), sums.data(), stride);
    for (int kk = 1; kk <= i; ++kk) {
      const int m = i - kk + 1;
      double h, l;
      two_sum(sums[kk - 1], sums[stride + kk - 1], h, l);
      const double Wl = sums[2 * stride + kk - 1], Fl = sums[3 * stride + kk - 1];
      const double factor = 1 + ieee::opaque(static_cast<double>(2 * m + 40) * u);
      double E = ieee::opaque((Fl + ieee::opaque(0x1p-51 * Wl)) * factor);
      const bool finite = std::isfinite(h) && std::isfinite(l) && std::isfinite(E);
      const bool in_range = std::fabs(h) <= large &&
                            prefix_min[m - 1] * column_min[kk - 1] >= tiny_product &&
                            prefix_min[m - 1] * column_min_G[kk - 1] >= tiny_bound_product;
      if (!(finite && in_range)) {
        E = inf;
      }
      if (h == 0.0) {
        h = 0.0; // +0, whatever the signs of the zeros summed
      }
      const std::size_t at = row + kk;
      hi[at] = h;
      lo[at] = l;
      if (E != inf) {
        split(h, split_hi[at], split_lo[at]);
        G[at] = ieee::opaque((E + ieee::opaque(rho_up * std::fabs(h))) * (1 + 4 * u));
      } else {
        G[at] = inf;
      }
      // Certified when hi is in the normal range, not near the ends, and
      // hi + lo is farther than E from both midpoints around hi (strictly:
      // a midpoint itself is left to the exact stage, which knows the
      // tie).  The gap below a power of two is half the one above.
      bool certified = false;
      if (h == 0.0) {
        certified = E == 0.0;
      } else if (E != inf && std::fabs(h) >= small_value) {
        const double mag = std::fabs(h);
        const double toward = h > 0 ? l : -l; // lo, away from zero positive
        const double up = from_bits(bits_of(mag) + 1) - mag;
        const double down = mag - from_bits(bits_of(mag) - 1);
        certified = toward + E < 0.5 * up && E - toward < 0.5 * down;
      }
      if (certified) {
        B[i + ld * kk] = h;
      } else {
        uncertified.emplace_back(i, kk);
      }
    }
    for (int k = 1; k <= i; ++k) {
      const std::size_t at = row + k;
      if (hi[at] != 0.0) {
        column_min[k] = std::min(column_min[k], std::fabs(hi[at]));
      }
      if (G[at] != 0.0) {
        column_min_G[k] = std::min(column_min_G[k], G[at]);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// MPFR, with every variable owned by an object that clears it: a check for
// an interrupt may throw, and the stack unwinds through here.

class mp_numbers {
public:
  mp_numbers() = default;
  explicit mp_numbers(std::size_t count, mpfr_prec_t precision) {
    items_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      add(precision);
    }
  }
  ~mp_numbers() {
    for (__mpfr_struct &item : items_) {
      mpfr_clear(&item);
    }
  }
  void reserve(std::size_t count) { items_.reserve(count); }
  void add(mpfr_prec_t precision) {
    items_.emplace_back();
    mpfr_init2(&items_.back(), precision);
  }
  mpfr_ptr operator[](std::size_t k) { return &items_[k]; }
  std::size_t size() const { return items_.size(); }
  mp_numbers(const mp_numbers &) = delete;
  mp_numbers &operator=(const mp_numbers &) = delete;

private:
  std::vector<__mpfr_struct> items_;
};

class mp_integers {
public:
  explicit mp_integers(std::size_t count) {
    items_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      items_.emplace_back();
      mpz_init(&items_.back());
    }
  }
  ~mp_integers() {
    for (__mpz_struct &item : items_) {
      mpz_clear(&item);
    }
  }
  mpz_ptr operator[](std::size_t k) { return &items_[k]; }
  mp_integers(const mp_integers &) = delete;
  mp_integers &operator=(const mp_integers &) = delete;

private:
  std::vector<__mpz_struct> items_;
};

// The widest exponent range while it lives, the caller's after: MPFR keeps
// the range in global state, which other code in the process (another R
// package) may rely on.
class widest_exponent_range {
public:
  widest_exponent_range() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  ~widest_exponent_range() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  widest_exponent_range(const widest_exponent_range &) = delete;
  widest_exponent_range &operator=(const widest_exponent_range &) = delete;

private:
  mpfr_exp_t emin_, emax_;
};

// v rounded to a double as IEEE arithmetic rounds, to nearest, ties to
// even: subnormals on a grid of 2^-1074, tiny values to a zero of their
// sign, and values at or above 2^1024 - 2^970 in magnitude to infinities.
// MPFR's exponent range is unbounded here, so the double range is applied
// by hand.
inline double to_double(mpfr_srcptr v) {
  const double inf = std::numeric_limits<double>::infinity();
  if (mpfr_zero_p(v)) {
    return mpfr_signbit(v) ? -0.0 : 0.0;
  }
  const mpfr_exp_t e = mpfr_get_exp(v); // 2^(e - 1) <= |v| < 2^e
  if (e > 1024) {
    return mpfr_signbit(v) ? -inf : inf;
  }
  mp_numbers scratch(2, 64);
  if (e <= -1021) {
    // Below 2^-1021 the doubles are the integer multiples of 2^-1074: the
    // nearest integer to v 2^1074, ties to even, has at most 53 bits, and
    // its product with 2^-1074 is a double exactly.
    mpfr_set_prec(scratch[0], mpfr_get_prec(v));
    mpfr_mul_2si(scratch[0], v, 1074, MPFR_RNDN); // exact: only the exponent moves
    mpfr_rint(scratch[1], scratch[0], MPFR_RNDN);
    return mpfr_get_d(scratch[1], MPFR_RNDN) * 0x1p-1074;
  }
  mpfr_set_prec(scratch[0], 53);
  mpfr_set(scratch[0], v, MPFR_RNDN);
  if (mpfr_get_exp(scratch[0]) > 1024) { // rounded up to 2^1024
    return mpfr_signbit(scratch[0]) ? -inf : inf;
  }
  return mpfr_get_d(scratch[0], MPFR_RNDN); // exact
}

// The exact stage, for the entries listed, from the finite x.
//
// Error bound.  With u = 2^-p, every term rounded once to p bits from an
// exact weighted coefficient C(i - 1, j) x_j, and every sum correctly
// rounded (mpfr_sum), let A(i, k) = B_{i,k}(|x_1|, |x_2|, ...).  If every
// entry of column k - 1 is within theta_{k-1} A of its exact value, a term
// is within |C x_j| A_b (theta_{k-1} + u (1 + theta_{k-1})) of the exact
// term, and the sum adds u (1 + u)(1 + theta_{k-1}) A(i, k), so that
// 1 + theta_k = (1 + u)^2 (1 + theta_{k-1}); column 1 is exact (its single
// term is an element of x), so theta_k = (1 + u)^(2 (k - 1)) - 1, which is
// below 2 (k - 1) u (1 + 2^-20) for k <= 1030 and p >= 64.  A is computed
// once, rounded upwards at 32 bits.
//
// Exactness.  The coefficients are integers, so B_{i,k}(x) is an integer
// multiple of 2^L(i, k), L(i, k) = min_j (lsb(x_j) + L(i - 1 - j, k - 1))
// over the x_j that are not zero (L(0, 0) = 0, L = +inf where every term
// vanishes).  Once the bound is below 2^(L - 1), the multiple of 2^L
// nearest to the computed value is the exact value.
template <class Check>
void exact_stage(const double *x, double *B, int n, Check &check,
                 const std::vector<std::pair<int, int>> &entries) {
  if (entries.empty()) {
    return;
  }
  const std::ptrdiff_t ld = n + 1;
  pacer<Check> pace(check);
  const widest_exponent_range range;
  const int no_bits = INT_MAX / 4; // L of an entry whose terms all vanish

  // The cone: column c down to row reach[c], enough for every listed entry
  // of column c and for the entries of column c + 1 up to reach[c + 1].
  int last_column = 0;
  for (const auto &e : entries) {
    last_column = std::max(last_column, e.second);
  }
  std::vector<std::vector<int>> pending(last_column + 1);
  for (const auto &e : entries) {
    pending[e.second].push_back(e.first);
  }
  auto reach_of = [&](std::vector<int> &reach) {
    reach.assign(last_column + 2, -1);
    for (int c = last_column; c >= 0; --c) {
      int own = -1;
      for (int r : pending[c]) {
        own = std::max(own, r);
      }
      reach[c] = std::max(own, reach[c + 1] - 1);
    }
  };
  std::vector<int> reach;
  reach_of(reach);
  const int last_row = *std::max_element(reach.begin(), reach.end());

  // Weighted coefficients C(r - 1, j) x_j, exact, for rows 1..last_row, at
  // cx_offset[r] + j; Pascal's triangle in exact integers.
  std::vector<std::size_t> cx_offset(last_row + 2, 0);
  for (int r = 1; r <= last_row; ++r) {
    cx_offset[r + 1] = cx_offset[r] + r;
  }
  mp_numbers cx;
  cx.reserve(cx_offset[last_row + 1]);
  {
    mp_integers pascal(last_row + 1);
    mpz_set_ui(pascal[0], 1);
    for (int r = 1; r <= last_row; ++r) {
      if (r >= 2) { // row r - 1 from row r - 2, in place, right to left
        for (int c = r - 1; c >= 1; --c) {
          mpz_add(pascal[c], pascal[c], pascal[c - 1]);
        }
      }
      for (int j = 0; j < r; ++j) {
        pace.step();
        const mpfr_prec_t bits = static_cast<mpfr_prec_t>(mpz_sizeinbase(pascal[j], 2)) + 53;
        cx.add(bits);
        mpfr_set_z(cx[cx.size() - 1], pascal[j], MPFR_RNDN);               // exact
        mpfr_mul_d(cx[cx.size() - 1], cx[cx.size() - 1], x[j], MPFR_RNDN); // exact
      }
    }
  }
  auto weighted = [&](int r, int j) { return cx[cx_offset[r] + j]; };

  // Per column c >= 1, rows c..reach[c]: the bound A and the exponent L.
  std::vector<std::size_t> cone_offset(last_column + 2, 0);
  for (int c = 1; c <= last_column; ++c) {
    const int rows = std::max(0, reach[c] - c + 1);
    cone_offset[c + 1] = cone_offset[c] + rows;
  }
  auto cone = [&](int r, int c) { return cone_offset[c] + (r - c); };
  mp_numbers A(cone_offset[last_column + 1], 32);
  std::vector<int> L(cone_offset[last_column + 1], no_bits);
  std::vector<int> lsb_x(n);
  for (int j = 0; j < n; ++j) {
    lsb_x[j] = x[j] != 0.0 ? lsb(x[j]) : no_bits;
  }
  mp_numbers terms(static_cast<std::size_t>(n) + 1, 32);
  std::vector<mpfr_ptr> term_list(static_cast<std::size_t>(n) + 1);
  for (int c = 1; c <= last_column; ++c) {
    for (int r = c; r <= reach[c]; ++r) {
      int count = 0;
      int least = no_bits;
      for (int j = 0; j <= r - c; ++j) {
        pace.step();
        const int b = r - 1 - j;
        if (x[j] == 0.0) {
          continue;
        }
        int below_L;
        mpfr_srcptr below_A;
        if (c == 1) {
          if (b != 0) {
            continue;
          }
          below_L = 0;
          below_A = nullptr;
        } else {
          below_L = L[cone(b, c - 1)];
          below_A = A[cone(b, c - 1)];
          if (below_L == no_bits) {
            continue;
          }
        }
        least = std::min(least, lsb_x[j] + below_L);
        if (below_A == nullptr) {
          mpfr_set(terms[count], weighted(r, j), MPFR_RNDA);
        } else {
          mpfr_mul(terms[count], weighted(r, j), below_A, MPFR_RNDA);
        }
        mpfr_abs(terms[count], terms[count], MPFR_RNDN);
        term_list[count] = terms[count];
        ++count;
      }
      mpfr_sum(A[cone(r, c)], term_list.data(), count, MPFR_RNDU);
      L[cone(r, c)] = least;
    }
  }

  // Ziv's loop over the precisions.
  for (mpfr_prec_t p = 64;; p *= 2) {
    reach_of(reach);
    if (reach[1] < 1) {
      return;
    }
    mp_numbers below(static_cast<std::size_t>(n) + 1, p),
        current(static_cast<std::size_t>(n) + 1, p);
    mp_numbers level_terms(static_cast<std::size_t>(n) + 1, p);
    mp_numbers bound(1, 64), low(1, p + 64), high(1, p + 64), exact(1, p);
    for (int r = 0; r <= n; ++r) {
      mpfr_set_zero(below[r], 1);
    }
    mpfr_set_ui(below[0], 1, MPFR_RNDN); // column 0
    for (int c = 1; c <= last_column && reach[c] >= c; ++c) {
      for (int r = 0; r < c; ++r) {
        mpfr_set_zero(current[r], 1);
      }
      for (int r = c; r <= reach[c]; ++r) {
        int count = 0;
        for (int j = 0; j <= r - c; ++j) {
          pace.step();
          const int b = r - 1 - j;
          if (x[j] == 0.0 || mpfr_zero_p(below[b])) {
            continue;
          }
          mpfr_mul(level_terms[count], weighted(r, j), below[b], MPFR_RNDN);
          term_list[count] = level_terms[count];
          ++count;
        }
        mpfr_sum(current[r], term_list.data(), count, MPFR_RNDN);
      }
      // Settle what this precision can.
      std::vector<int> &rows = pending[c];
      for (std::size_t t = 0; t < rows.size();) {
        const int r = rows[t];
        pace.step();
        mpfr_srcptr value = current[r];
        const std::size_t at = cone(r, c);
        // bound = A 2 (c - 1) 2^-p (1 + 2^-20), upwards
        mpfr_mul_ui(bound[0], A[at], 2 * static_cast<unsigned long>(c - 1), MPFR_RNDU);
        mpfr_mul_2si(bound[0], bound[0], -static_cast<long>(p), MPFR_RNDU);
        mpfr_mul_d(bound[0], bound[0], 1 + 0x1p-20, MPFR_RNDU);
        bool settled = false;
        double result = 0.0;
        if (mpfr_zero_p(bound[0])) { // exact
          settled = true;
          result = mpfr_zero_p(value) ? 0.0 : to_double(value);
        } else if (L[at] != no_bits && mpfr_cmp_ui_2exp(bound[0], 1, L[at] - 1) < 0) {
          mpfr_mul_2si(exact[0], value, -static_cast<long>(L[at]), MPFR_RNDN);
          mpfr_rint(exact[0], exact[0], MPFR_RNDN);
          settled = true;
          if (mpfr_zero_p(exact[0])) {
            result = 0.0; // an exact zero is +0
          } else {
            mpfr_mul_2si(exact[0], exact[0], L[at], MPFR_RNDN);
            result = to_double(exact[0]);
          }
        } else {
          mpfr_sub(low[0], value, bound[0], MPFR_RNDD);
          mpfr_add(high[0], value, bound[0], MPFR_RNDU);
          const double a = to_double(low[0]);
          const double b = to_double(high[0]);
          if (bits_of(a) == bits_of(b)) {
            settled = true;
            result = a;
          }
        }
        if (settled) {
          B[r + ld * c] = result;
          rows[t] = rows.back();
          rows.pop_back();
        } else {
          ++t;
        }
      }
      for (int r = 0; r <= reach[c]; ++r) {
        mpfr_swap(below[r], current[r]);
      }
    }
  }
}

} // namespace correct

// The matrix of partial Bell polynomials of x[0..n-1], correctly rounded,
// into B: column-major, leading dimension n + 1, entries +0.0 but B(0, 0) =
// 1 on entry.  check_interrupt() is called every few milliseconds and may
// throw; everything here is released on the way out.
template <class Check> void fill_correct(const double *x, double *B, int n, Check check_interrupt) {
  const std::ptrdiff_t ld = n + 1;
  // Leading finite elements; the entries that use a later one are NA or
  // NaN, and the computation runs on zeros in their place, which reach no
  // other entry.
  int finite = 0;
  while (finite < n && std::isfinite(x[finite])) {
    ++finite;
  }
  std::vector<double> xs(x, x + n);
  for (int j = finite; j < n; ++j) {
    xs[j] = 0.0;
  }
  std::vector<std::pair<int, int>> uncertified;
  correct::dd_stage(xs.data(), B, n, check_interrupt, uncertified);
  std::vector<std::pair<int, int>> left;
  for (const auto &e : uncertified) {
    if (e.first - e.second + 1 <= finite) {
      left.push_back(e);
    }
  }
  correct::exact_stage(xs.data(), B, n, check_interrupt, left);
  if (finite < n) {
    int first_na = finite;
    while (first_na < n && !correct::is_r_na(x[first_na])) {
      ++first_na;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int k = 1; k <= n; ++k) {
      for (int i = k + finite; i <= n; ++i) { // arguments x_1..x_{i-k+1} reach x[finite]
        B[i + ld * k] = i - k >= first_na ? x[first_na] : nan;
      }
    }
  }
}

} // namespace quorvane

#endif // QUORVANE_HAVE_MPFR

#endif
