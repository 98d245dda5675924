// The first stage of the correctly rounded mode: the recurrence in
// double-double arithmetic with a proved bound on the error of every entry
// (correct_rounding.h says what each stage does).
#ifndef QUORVANE_CORRECT_DD_STAGE_H
#define QUORVANE_CORRECT_DD_STAGE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "../arithmetic/error_free.h"
#include "../bell_polynomials/exact_binomials.h"
#include "../arithmetic/ieee_ops.h"
#include "../platform/kept_memory.h"
#include "../simd/dispatch.h"
#include "../platform/thread_pool.h"
#include "numbers.h"

namespace quorvane {
namespace correct {

// The error bound of the double-double stage.
//
// Notation: u = 2^-53; a double-double is hi + lo with |lo| <= u |hi| (each
// pair below is renormalized by an exact two-sum, so that hi is hi + lo
// rounded to nearest).  Every number is scaled: a pair, and an exponent e,
// an integer kept as a double, for (hi + lo) 2^e with 1 <= |hi| < 2.  The
// exponents have no bound that matters (|e| < 2^21 for any double input up
// to n = 1030), so no entry over- or underflows.
//
// Coefficients.  Up to row 104, row r of Pascal's triangle is computed in
// double-double from row r - 1, C(r, c) = C(r - 1, c - 1) + C(r - 1, c), by
// two-sum of the high parts, the low parts and the two-sum's error added in
// doubles, and a fast two-sum: every coefficient is below 2^104, every
// operation acts on integers small enough to be exact, and the pairs are
// exact.  Past row 104 the rows are kept as exact integers too
// (exact_binomials.h), and each coefficient becomes a pair by itself
// (binomial_pair() below): within eps = 1.01 u^2 of it, relative, however
// far the row (the sums of pairs would add 3 u^2 a row).  Past row 900 row
// r holds C(r, c) 2^-(r - 900), scaled exactly, so that every coefficient
// lies between 2^-130 and 2^900.
//
// Weighted coefficients.  p_j = C(i - 1, j) x_j, x_j = m 2^q with
// 1 <= |m| < 2: an exact product of ch and m, plus cl m and the product's
// error added in doubles, renormalized and scaled to 1 <= |ph| < 2 with its
// exponent.  Two roundings of quantities below 2 u |ch m|, and absolute
// errors below 2^-1075 should cl m or the scaled pl underflow, a fraction
// 2^-900 of u^2 of the product: the relative error against C x_j is at
// most eta = eps + 5 u^2.
//
// Terms, in the units of entry (i, k): 2^T, with T the largest exponent of
// the entry's terms, a weight's plus that of the entry below it.  With
// b = Bh + Bl that entry (a scaled pair; its error at most its bound in its
// own units), f = 2^(exponent - T) <= 1, and P = |ph Bh|, the term is
// (t1 + e2) f: t1 + e = ph Bh exactly (1 <= P < 4: Dekker's product, or
// FMA's, is exact), e2 = e + (ph Bl + pl Bh), the product pl Bl dropped.
// Against ph Bh the cross products err by at most u^2 P each, their sum by
// 2.01 u^2 P, the sum with e by 3.02 u^2 P, and the dropped product is at
// most u^2 P: 9.1 u^2 P in all.  t1 f is exact (at least 2^-1022); the
// products of the cross terms, and e2 f, may underflow, each by at most
// 2^-1075.  A term with f below 2^-1022 is dropped (f = 0): its exact value
// is below |ph| (2 |Bh| + G) 2^-1023.  With the error of p_j and of b,
//   |term - C x_j B_b| <= (1 + 2u) |ph| (E_b + rho |Bh|) f + 2^-1073,
//   rho = 1.01 eps_max + 16 u^2,
// where eps_max is the largest error of the coefficients (0 to row 104).  Every entry
// keeps G = E + rho |hi|, rounded up, in its own units, for the entries
// above it; G >= rho |hi| > 2^-103 where hi is not 0, and an entry whose hi
// is 0 but whose bound is not takes the exponent of its bound, so that
// 1 <= G < 2.  It keeps R = (G + 2 |hi|) 2^-1022 too: for a term that is
// not zero, |ph| R >= 2^-1022, above the underflows' 2^-1073, and for a
// dropped term |ph| R is above its value.
//
// The sum.  s runs through the terms' high parts t1 f by exact two-sums,
// whose errors err_j, with e2_j f, are added in doubles to acc:
// q_j = err_j + e2_j f, acc_j = acc_{j-1} + q_j.  s + the exact sum of the
// q_j is the exact sum of the terms; the two roundings of step j are at
// most u |q_j| and u |acc_j|, and |q_j| <= (1 + u) |acc_j| + |acc_{j-1}|,
// so that all of them together are at most u (3 + u) W with
// W = sum_j |acc_j| (sums never underflow: a sum of doubles below 2^-1022
// is exact).  The result, s + acc, is renormalized by an exact two-sum.
//
// So, for an entry of m terms,
//   E <= (1 + 2u) F + 3.01 u W,
//   F = sum_j |ph_j| (G_j f_j + R_j),
// f_j = 0 for a dropped term, which R_j covers; and F and W are computed
// in doubles, each term of F by three roundings (and an underflow of G f,
// which R covers: where Bh is 0, 1 <= G and f >= 2^-1022) and each sum by
// m more, of nonnegative quantities, or m + 7 (a lane of the row kernel
// may run up to 7 terms past its last, on empty entries: they add zeros to
// F and s, and |acc| once more to W): each is below its computed value
// times 1 + 2 (m + 11) u.  The bound is computed as
//   E = (F + 2^-51 W) * (1 + (2 m + 60) u),
// whose factor covers those, the (1 + 2u), and the three roundings of the
// bound's own expression.  Scaled to the entry's own units, E gains 2^-1070
// for what the scaling of lo and of E can lose where they underflow, and a
// factor 1 + 2u for the roundings of that.
//
// Unscaled.  Where n <= 104 and every nonzero x_j has |x_j| < 2^a,
// a = floor(590 / n), and is not far below 1 (fits_unscaled()), the stage
// runs on the numbers themselves, with no exponents: x_j is its own
// mantissa, p_j = C x_j is not scaled, and every entry is a pair in its
// own magnitude, with its E and G = (E + rho |hi|) (1 + 4u) in absolute
// units.  An entry's terms and partial sums are below B_{i,k}(|x|) <=
// 2^(a k) S(i, k) < 2^(a n) Bell(104) < 2^994 in magnitude (Bell(104) <
// 2^404), and so are the weights and the bounds: nothing overflows, nor
// do the splits.  The analysis above holds with T = 0 and f = 1, no term
// dropped and no R, but for underflow: each product or sum of a term, and
// of its share of F and W, may lose up to 2^-1075 besides its relative
// error, so that E gains unscaled_underflows(i) (simd/kernels.h) before
// its factor, which covers the one rounding more.  A term that is not
// exactly zero has an entry below it that is not exactly zero either,
// whose G is kept at least G_floor = 2^(-1022 - q), 2^q the largest power
// of two at most 1 and every nonzero |x_j|, and |ph| >= |x_j| >= 2^q: its
// share of F is then at least 2^-1022, which does not underflow to 0.  So
// where F is 0 every term is zero, nothing underflowed, and E gains
// nothing: an exact zero stays one.  This is the common case of short
// inputs, and the row sums take a third fewer operations a term.
//
// An entry is certified when its bound settles the double it rounds to:
// hi 2^e for e from -1022 to 1023 (certified() below); an infinity when
// the whole interval lies at 2^1024 - 2^970 or more; a zero of the sign of
// hi when it lies below 2^-1075.  The others (subnormal results, near
// overflow, entries whose bound is too large) go to the exact stage.
const int exact_pair_rows = 104, unscaled_rows = 900; // of the coefficients (above)
const double empty_exponent = -0x1p40; // the exponent of an exact zero
const double smallest_normal = 0x1p-1022;

// The working state of the double-double stage: the rows of the triangle
// so far, row r at offset[r], entries c = 0..r followed by dd_padding
// empty entries, which the last vector of a row may read; Pascal's
// triangle; the weighted coefficients of the current row; the row sums.
struct dd_rows {
  // splits: whether the row kernel forms exact products from splits
  // (Dekker) and needs them, rather than by FMA.
  dd_rows(int n, bool splits)
      : offset(n + 2), c_hi(n + 1, 0.0), c_lo(n + 1, 0.0), w(6 * static_cast<std::size_t>(n + 1)),
        stride(n + 1 + simd::dd_padding), sums(5 * static_cast<std::size_t>(stride)),
        value(static_cast<std::size_t>(n) + 1), done(static_cast<std::size_t>(n) + 1) {
    for (int r = 0; r <= n; ++r) {
      offset[r + 1] = offset[r] + r + 1 + simd::dd_padding;
    }
    const std::size_t cells = offset[n + 1];
    with_splits = splits;
    double *block = kept_memory::take((splits ? 7 : 5) * cells, own_);
    taken_ = block;
    for (double **t : {&hi, &lo, &G, &R, &ex, &split_hi, &split_lo}) {
      if (t == &split_hi && !splits) {
        break;
      }
      *t = block;
      block += cells;
    }
    // Every entry of rows 1..n is written before it is read, but for column
    // 0 (zeros); the empty entries after each row are read as zeros.
    for (int r = 0; r <= n; ++r) {
      clear(offset[r], offset[r] + 1);
      clear(offset[r] + r + 1, offset[r + 1]);
    }
    // The bound's own arithmetic is kept unfused too (opaque products): the
    // only fused multiply-add of the package is the exact product error of
    // the row sums on processors with FMA (simd/kernels.h).
    const double u2 = u * u;
    const double eps_max = n - 1 > exact_pair_rows ? 1.01 * u2 : 0.0;
    if (n - 1 > exact_pair_rows) { // C(0, 0) = 1, and the rows after it in step with c_hi and c_lo
      binomials.width = binomial_words(n - 1);
      binomials.words.assign(static_cast<std::size_t>((n - 1) / 2 + 1) * binomials.width, 0);
      binomials.words[0] = 1;
    }
    const double rho = ieee::opaque(1.01 * eps_max) + 16 * u2;
    rho_up = ieee::opaque(rho * (1 + 4 * u));
    hi[0] = 1.0; // B(0, 0), exact
    ex[0] = 0.0;
    if (splits) {
      split(1.0, split_hi[0], split_lo[0]);
    }
    G[0] = rho_up * (1 + 4 * u);
    R[0] = ieee::opaque((G[0] + 2.0) * smallest_normal);
  }
  ~dd_rows() { kept_memory::give_back(taken_); }
  dd_rows(const dd_rows &) = delete;
  dd_rows &operator=(const dd_rows &) = delete;

  std::vector<std::size_t> offset;
  // the triangles, row r from offset[r]: in the block kept from call to call
  double *hi = nullptr, *lo = nullptr, *split_hi = nullptr, *split_lo = nullptr, *G = nullptr, *R = nullptr,
         *ex = nullptr;
  bool with_splits = true;
  bool unscaled = false; // fits_unscaled(), set by scale_inputs()
  double G_floor = 0.0;   // unscaled, the least G of an entry not exactly 0
  std::vector<double> c_hi, c_lo; // row r of Pascal's triangle, scaled
  binomial_row binomials{0, 0, {}}; // row r exactly, where rows pass 104
  std::vector<double> w;          // ph, pl, the split of ph, |ph|, exponent, per j
  std::vector<double> x_m;        // mantissa, its split, exponent, per element of x
  std::ptrdiff_t stride;
  std::vector<double> sums; // the row sums (simd/dd_row.h)
  // the entries of a row the vector kernel finished, and their doubles, by
  // column (simd/dd_finish.h)
  std::vector<double> value;
  std::vector<unsigned char> done;
  double rho_up = 0.0;

private:
  // entries [first, last) of every triangle: zero, the exponent empty
  void clear(std::size_t first, std::size_t last) {
    for (double *t : {hi, lo, G, R, split_hi, split_lo}) {
      if (t != nullptr) {
        std::fill(t + first, t + last, 0.0);
      }
    }
    std::fill(ex + first, ex + last, empty_exponent);
  }
  std::unique_ptr<double[]> own_;
  const double *taken_ = nullptr;
};

// The coefficient v 2^scale, v an integer of `width` words (not 0), as a
// pair hi + lo: its leading 159 bits as three doubles a, b, c of 53 bits
// each (exactly), hi + e = a + b by a two-sum (exact), and lo = e + c,
// rounded once.  |e| <= u |hi| and |c| < 2^-105 |hi|, so that the rounding
// is below u^2 (1 + 2^-51) |hi|, and the bits dropped below 2^-158 of v:
// within 1.01 u^2 of v 2^scale, with |lo| <= u (1 + 2^-51) |hi|.
inline void binomial_pair(const std::uint64_t *v, int width, int scale, double &hi, double &lo) {
  const int top = bit_length(v, width) - 53; // the lowest bit of a
  double piece[3];
  for (int k = 0; k < 3; ++k) {
    const int from = top - 53 * k;
    piece[k] = times_power_of_two(ieee::nearest_double_of(bits_53_from(v, width, from)), from + scale); // exact
  }
  double e;
  two_sum(piece[0], piece[1], hi, e);
  lo = e + piece[2];
}

// Row r of the coefficients from row r - 1, in place: by sums of pairs up
// to row 104, from the exact row past it; past row 900 scaled by
// 2^-(r - 900).
inline void next_coefficients(dd_rows &s, int r) {
  if (r == 0) {
    s.c_hi[0] = 1.0;
    return;
  }
  if (!s.binomials.words.empty()) {
    next_binomial_row(s.binomials);
  }
  if (r <= exact_pair_rows) {
    for (int c = r; c >= 1; --c) {
      double sum, e;
      two_sum(s.c_hi[c - 1], s.c_hi[c], sum, e);
      const double v = e + (s.c_lo[c - 1] + s.c_lo[c]);
      s.c_hi[c] = sum + v;
      s.c_lo[c] = v - (s.c_hi[c] - sum);
    }
    return;
  }
  const int words = binomial_words(r), scale = -std::max(0, r - unscaled_rows);
  for (int c = 0; c <= r / 2; ++c) {
    binomial_pair(s.binomials.entry(c), words, scale, s.c_hi[c], s.c_lo[c]);
    s.c_hi[r - c] = s.c_hi[c];
    s.c_lo[r - c] = s.c_lo[c];
  }
}

// Whether the stage can run unscaled on x (above), and then the least
// exponent of its nonzero elements in *least (0 if there are none): n <=
// 104 and every nonzero element within 2^-60 <= |x_j| < 2^a, a =
// floor(590 / n), and x_1, which the diagonal's entries x_1^k are made of,
// at least 2^-floor(900 / n) or 0, so that those stay normal numbers.
inline bool fits_unscaled(const double *x, int n, int *least) {
  *least = 0;
  if (n < 1 || n > exact_pair_rows) {
    return false;
  }
  const int a = 590 / n;
  for (int j = 0; j < n; ++j) {
    if (x[j] != 0.0) {
      const int q = exponent_of(x[j]);
      if (q < -60 || q >= a || (j == 0 && q < -(900 / n))) {
        return false;
      }
      *least = std::min(*least, q);
    }
  }
  return true;
}

// The elements of x as mantissas m, 1 <= |m| < 2, split, and exponents;
// unscaled, as themselves, split, and exponents 0.
inline void scale_inputs(dd_rows &s, const double *x, int n) {
  int least;
  s.unscaled = fits_unscaled(x, n, &least);
  s.G_floor = s.unscaled ? times_power_of_two(1.0, -1022 - least) : 0.0;
  s.x_m.assign(4 * static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    double *v = &s.x_m[4 * static_cast<std::size_t>(j)];
    if (x[j] != 0.0) {
      const int q = s.unscaled ? 0 : exponent_of(x[j]);
      v[0] = times_power_of_two(x[j], -q); // exact
      split(v[0], v[1], v[2]);
      v[3] = q;
    }
  }
}

// The weighted coefficients p_j = C(i - 1, j) x_j of row i, scaled (but
// where the stage runs unscaled), into
// w, six doubles a j.
inline void weigh(dd_rows &s, int i, double *w) {
  const int row_scale = std::max(0, i - 1 - unscaled_rows);
  for (int j = 0; j < i; ++j) {
    double *wj = w + 6 * static_cast<std::size_t>(j);
    const double *xj = &s.x_m[4 * static_cast<std::size_t>(j)];
    const double m = xj[0];
    if (m == 0.0) {
      std::fill(wj, wj + 6, 0.0);
      continue;
    }
    double ch_s, cl_s, q, f;
    split(s.c_hi[j], ch_s, cl_s);
    two_product(s.c_hi[j], ch_s, cl_s, m, xj[1], xj[2], q, f);
    const double h = f + ieee::opaque(s.c_lo[j] * m);
    const double sum = q + h;
    const int qp = s.unscaled ? 0 : exponent_of(sum);
    const double ph = times_power_of_two(sum, -qp);
    const double pl = times_power_of_two(h - (sum - q), -qp);
    wj[0] = ph;
    wj[1] = pl;
    if (s.with_splits) {
      split(ph, wj[2], wj[3]);
    }
    wj[4] = std::fabs(ph);
    wj[5] = xj[3] + static_cast<double>(qp + row_scale);
  }
}

// Whether the mantissa pair hi + lo, with error at most E, rounds to hi
// whatever the exact value: hi + lo farther than E from both midpoints
// around hi (strictly: a midpoint itself is left to the exact stage, which
// knows the tie).  The gap below a power of two is half the one above (or,
// at 2^-1022, equal to it: the half is then the safe side).  hi is not 0
// and E is finite (settled() sees to both).
inline bool certified(double h, double l, double E) {
  const double mag = std::fabs(h);
  const double toward = h > 0 ? l : -l; // lo, away from zero positive
  const double up = from_bits(bits_of(mag) + 1) - mag;
  const double down = mag - from_bits(bits_of(mag) - 1);
  return toward + E < 0.5 * up && E - toward < 0.5 * down;
}

// What an entry settles to, from its scaled pair and bound: the double in
// *result, or false for the exact stage.
inline bool settled(double h, double l, double E, double e, double *result) {
  const double inf = std::numeric_limits<double>::infinity();
  if (h == 0.0) {
    *result = 0.0;
    return E == 0.0;
  }
  if (E == inf) {
    return false;
  }
  const double toward = h > 0 ? l : -l; // lo, away from zero positive
  if (e >= -1022 && e <= 1023) {
    *result = times_power_of_two(h, static_cast<int>(e));
    return certified(h, l, E);
  }
  // at least (1 - 1/2) 2^1025, or 2^1024 (1 - E) with E < 2^-54
  const bool huge = (e >= 1025 && E + std::fabs(l) < 0.5) ||
                    (e == 1024 && E < 0x1p-55 && (std::fabs(h) > 1.0 || toward >= 0.0));
  if (huge) {
    *result = h > 0 ? inf : -inf;
    return true;
  }
  if (e <= -1077 && E + std::fabs(l) < 1.0) { // below 3 2^-1077
    *result = h > 0 ? 0.0 : -0.0;
    return true;
  }
  return false;
}

// The precision that would settle an entry the bound E (in the units of
// its mantissa hi) leaves uncertain, from the roughly 104 bits of this
// stage: E 2^(p - 104) below 2^-56, with a few bits to spare; 0 when E
// leaves even the magnitude uncertain.
inline int bits_wanted(double h, double E) {
  if (h == 0.0 || !(E < 0.25)) {
    return 0;
  }
  return 104 + std::max(0, exponent_of(E) + 1 + 56) + 4;
}

// Entry (i, k) from its row sums: its scaled pair, its bound G for the
// entries above, and its double in B if it is certified; if not, the bits
// it may want in *wanted.
inline bool finish_entry(dd_rows &s, const double *sums, int i, int k, double *result, int *wanted) {
  const double inf = std::numeric_limits<double>::infinity();
  const int m = i - k + 1;
  double h, l;
  two_sum(sums[k - 1], sums[s.stride + k - 1], h, l);
  const double Wl = sums[2 * s.stride + k - 1], Fl = sums[3 * s.stride + k - 1];
  const double top = sums[4 * s.stride + k - 1];
  const double factor = 1 + ieee::opaque(static_cast<double>(2 * m + 60) * u);
  double E = Fl + ieee::opaque(0x1p-51 * Wl);
  if (s.unscaled && Fl > 0) { // some term is not zero
    E += simd::unscaled_underflows(i);
  }
  E = ieee::opaque(E * factor);
  if (!(std::isfinite(h) && std::isfinite(l) && std::isfinite(E))) {
    E = inf;
  }
  const std::size_t at = s.offset[i] + k;
  if (h == 0.0 && E == 0.0) { // an exact zero
    s.hi[at] = s.lo[at] = s.G[at] = s.R[at] = 0.0;
    if (s.with_splits) {
      s.split_hi[at] = s.split_lo[at] = 0.0;
    }
    s.ex[at] = empty_exponent;
    *result = 0.0;
    return true;
  }
  // the units of the entry: those of hi, or of the bound where hi is 0
  const int q = h != 0.0 ? exponent_of(h) : (E != inf ? exponent_of(E) : 0);
  const double hs = h == 0.0 ? 0.0 : times_power_of_two(h, -q), ls = times_power_of_two(l, -q);
  const double Es = E != inf ? ieee::opaque((times_power_of_two(E, -q) + 0x1p-1070) * (1 + 2 * u)) : inf;
  const double e = top + q;
  // kept for the rows above: scaled, or as they are where the stage runs unscaled
  const double kept_h = s.unscaled ? h : hs, kept_E = s.unscaled ? E : Es;
  s.hi[at] = kept_h;
  s.lo[at] = s.unscaled ? l : ls;
  s.ex[at] = e;
  if (s.with_splits) {
    split(kept_h, s.split_hi[at], s.split_lo[at]);
  }
  s.G[at] = kept_E != inf ? ieee::opaque((kept_E + ieee::opaque(s.rho_up * std::fabs(kept_h))) * (1 + 4 * u)) : inf;
  s.G[at] = std::max(s.G[at], s.G_floor);
  s.R[at] = ieee::opaque((s.G[at] + (std::fabs(hs) + std::fabs(hs))) * smallest_normal);
  if (settled(hs, ls, Es, e, result)) {
    return true;
  }
  *wanted = bits_wanted(hs, Es);
  return false;
}

// Entries k_begin..k_end - 1 of row i, from their sums, where they are the
// common case (simd/dd_finish.h: finish_entry() lane by lane): done[k]
// says which, value[k] holds their doubles.  The others are left to
// finish_entry().
inline void finish_common(const simd::kernel_set &kernels, dd_rows &s, const double *sums, int i, int k_begin,
                          int k_end) {
  kernels.dd_finish(i, k_begin, k_end, sums, s.stride, s.offset[i], s.rho_up, s.with_splits, s.unscaled, s.G_floor, s.hi, s.lo,
                    s.split_hi, s.split_lo, s.G, s.R, s.ex, s.value.data(), s.done.data());
}

// From this length on, the stage runs in panels of dd_panel columns, on
// the threads (dd_panels).
const int first_dd_panel_length = 256;
const int dd_panel = 32; // a multiple of 2 W for every instruction set

// The stage for long inputs, in panels of dd_panel columns on `threads`
// threads.  Row by row, each row reads the whole of seven triangles above
// it (30 MB at n = 1030); panel p, entries k = 1 + p dd_panel .. of every
// row, reads only the columns just left of its own, which stay in the
// cache.  A task of its own makes the weighted coefficients of every row in
// turn (Pascal's rows follow one another), and panel p takes row i once
// they are there and panel p - 1 has finished row i - 1 (the column before
// its own).  Each entry is the same sum, and its bound the same bound, as
// row by row, and the entries left are listed in the same order: the same
// bits and the same list on any number of threads.  The calling thread
// alone calls `check`, which may throw: the others then stop waiting.
template <class Check>
void dd_panels(const double *x, double *B, int n, int threads, Check &check,
               std::vector<std::pair<int, int>> &uncertified, std::vector<int> &wanted) {
  const std::ptrdiff_t ld = n + 1;
  const simd::kernel_set &kernels = simd::kernels();
  dd_rows s(n, kernels.dd_splits);
  scale_inputs(s, x, n);
  const auto first_weight = [](int i) { return 6 * (static_cast<std::size_t>(i - 1) * i / 2); };
  std::vector<double> weights(first_weight(n + 1));
  const int panels = (n + dd_panel - 1) / dd_panel;
  threads = std::max(1, std::min(threads, panels + 1));
  std::vector<double> sums(5 * static_cast<std::size_t>(s.stride) * threads);
  std::vector<threads::lone_counter> finished(static_cast<std::size_t>(panels));
  threads::lone_counter weighed;
  std::atomic<bool> given_up{false};
  struct entry_left {
    int i, k, bits;
  };
  std::vector<std::vector<entry_left>> left(static_cast<std::size_t>(panels));

  const auto run_panel = [&](int p, int slot) {
    const int k_begin = 1 + p * dd_panel, k_end = std::min(k_begin + dd_panel, n + 1);
    double *own = sums.data() + 5 * static_cast<std::size_t>(s.stride) * slot;
    for (int i = k_begin; i <= n; ++i) {
      if (!threads::wait_until(weighed.value, i, given_up) ||
          (p > 0 && !threads::wait_until(finished[p - 1].value, i - 1, given_up))) {
        return;
      }
      if (slot == 0) {
        check();
      }
      kernels.dd_columns(i, k_begin, k_end, s.offset.data(), weights.data() + first_weight(i), s.hi,
                         s.lo, s.split_hi, s.split_lo, s.G, s.R, s.ex,
                         own, s.stride, s.unscaled);
      const int k_last = std::min(k_end, i + 1);
      finish_common(kernels, s, own, i, k_begin, k_last);
      for (int k = k_begin; k < k_last; ++k) {
        if (s.done[k]) {
          B[i + ld * k] = s.value[k];
          continue;
        }
        double value;
        int bits;
        if (finish_entry(s, own, i, k, &value, &bits)) {
          B[i + ld * k] = value;
        } else {
          left[p].push_back({i, k, bits});
        }
      }
      finished[p].value.store(i, std::memory_order_release);
    }
    if (slot == 0) {
      // a fifth of the bar, by terms: the panels up to p hold about this share
      const double after = static_cast<double>(n + 1 - k_end) / n;
      report(check, 0.2 * (1 - ieee::opaque(after * after * after)));
    }
  };
  threads::run_or_give_up(panels + 1, threads, given_up, [&](std::int64_t t, int slot) {
    if (t == 0) {
      for (int i = 1; i <= n && !given_up.load(); ++i) {
        next_coefficients(s, i - 1);
        weigh(s, i, weights.data() + first_weight(i));
        weighed.value.store(i, std::memory_order_release);
        if (slot == 0 && i % 64 == 0) {
          check();
        }
      }
    } else {
      run_panel(static_cast<int>(t - 1), slot);
    }
  });
  // In the order of the rows, as row by row: each panel lists its entries
  // row by row, and the panels' columns follow one another, so that
  // placing the panels in turn, each entry after those of its row before
  // it, orders every row by column.
  std::vector<std::size_t> place(static_cast<std::size_t>(n) + 2, 0);
  for (const std::vector<entry_left> &l : left) {
    for (const entry_left &e : l) {
      ++place[e.i + 1];
    }
  }
  for (int i = 1; i <= n + 1; ++i) {
    place[i] += place[i - 1];
  }
  const std::size_t first = uncertified.size();
  uncertified.resize(first + place[n + 1]);
  wanted.resize(first + place[n + 1]);
  for (const std::vector<entry_left> &l : left) {
    for (const entry_left &e : l) {
      const std::size_t at = first + place[e.i]++;
      uncertified[at] = std::make_pair(e.i, e.k);
      wanted[at] = e.bits;
    }
  }
}

// The double-double stage: certified entries into B, the others listed,
// with the precision each may want (bits_wanted()).  x is finite.  From
// first_dd_panel_length on, in panels on up to `threads` threads.
template <class Check>
void dd_stage(const double *x, double *B, int n, Check &check, std::vector<std::pair<int, int>> &uncertified,
              std::vector<int> &wanted, int threads = 1) {
  if (n >= first_dd_panel_length) {
    dd_panels(x, B, n, threads, check, uncertified, wanted);
    return;
  }
  const std::ptrdiff_t ld = n + 1;
  const simd::kernel_set &kernels = simd::kernels();
  dd_rows s(n, kernels.dd_splits);
  scale_inputs(s, x, n);
  for (int i = 1; i <= n; ++i) {
    check();
    next_coefficients(s, i - 1);
    weigh(s, i, s.w.data());
    kernels.dd_columns(i, 1, i + 1, s.offset.data(), s.w.data(), s.hi, s.lo, s.split_hi,
                   s.split_lo, s.G, s.R, s.ex, s.sums.data(), s.stride, s.unscaled);
    finish_common(kernels, s, s.sums.data(), i, 1, i + 1);
    for (int k = 1; k <= i; ++k) {
      if (s.done[k]) {
        B[i + ld * k] = s.value[k];
        continue;
      }
      double value;
      int bits;
      if (finish_entry(s, s.sums.data(), i, k, &value, &bits)) {
        B[i + ld * k] = value;
      } else {
        uncertified.emplace_back(i, k);
        wanted.push_back(bits);
      }
    }
    // a fifth of the bar, by terms: row i ends (i/n)^3 of them
    const double done = static_cast<double>(i) / n;
    report(check, 0.2 * done * done * done);
  }
}

} // namespace correct
} // namespace quorvane

#endif
