// The second stage of the correctly rounded mode: the entries the
// double-double stage left, and the cone they depend on, in GNU MPFR at
// rising precisions until each is settled (correct_rounding.h).
#ifndef QUORVANE_CORRECT_EXACT_STAGE_H
#define QUORVANE_CORRECT_EXACT_STAGE_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

#include "../ieee_ops.h"
#include "mpfr_numbers.h"
#include "numbers.h"

namespace quorvane {
namespace correct {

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
const int no_bits = INT_MAX / 4; // L of an entry whose terms all vanish

// The entries left, by column, and the cone they need: column c down to
// row reach[c], enough for every listed entry of column c and for the
// entries of column c + 1 down to reach[c + 1].
struct cone {
  explicit cone(const std::vector<std::pair<int, int>> &entries) {
    for (const auto &e : entries) {
      last_column = std::max(last_column, e.second);
    }
    pending.resize(last_column + 1);
    for (const auto &e : entries) {
      pending[e.second].push_back(e.first);
    }
    update();
    last_row = *std::max_element(reach.begin(), reach.end());
    offset.assign(last_column + 2, 0);
    for (int c = 1; c <= last_column; ++c) {
      offset[c + 1] = offset[c] + std::max(0, reach[c] - c + 1);
    }
  }
  // reach, for the entries still pending.
  void update() {
    reach.assign(last_column + 2, -1);
    for (int c = last_column; c >= 0; --c) {
      int own = -1;
      for (int r : pending[c]) {
        own = std::max(own, r);
      }
      reach[c] = std::max(own, reach[c + 1] - 1);
    }
  }
  // The index of entry (r, c) among the cone's entries of the first reach.
  std::size_t at(int r, int c) const { return offset[c] + (r - c); }
  std::size_t size() const { return offset[last_column + 1]; }

  int last_column = 0, last_row = 0;
  std::vector<std::vector<int>> pending;
  std::vector<int> reach;
  std::vector<std::size_t> offset;
};

// The weighted coefficients C(r - 1, j) x_j, exact, for rows 1..last_row,
// from Pascal's triangle in exact integers.
class weighted_coefficients {
public:
  template <class Pace> weighted_coefficients(const double *x, int last_row, Pace &pace) : offset_(last_row + 2, 0) {
    for (int r = 1; r <= last_row; ++r) {
      offset_[r + 1] = offset_[r] + r;
    }
    cx_.reserve(offset_[last_row + 1]);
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
        cx_.add(bits);
        mpfr_set_z(cx_[cx_.size() - 1], pascal[j], MPFR_RNDN);                // exact
        mpfr_mul_d(cx_[cx_.size() - 1], cx_[cx_.size() - 1], x[j], MPFR_RNDN); // exact
      }
      const double done = static_cast<double>(r) / last_row;
      pace.report(0.2 + ieee::opaque(0.1 * done * done));
    }
  }
  mpfr_ptr operator()(int r, int j) { return cx_[offset_[r] + j]; }

private:
  std::vector<std::size_t> offset_;
  mp_numbers cx_;
};

// Per entry of the cone, the bound A = B_{r,c}(|x|), rounded upwards at 32
// bits, and the exponent L of its granularity.
struct entry_bounds {
  template <class Pace>
  entry_bounds(const double *x, int n, const cone &cn, weighted_coefficients &weighted, Pace &pace)
      : A(cn.size(), 32), L(cn.size(), no_bits) {
    std::vector<int> lsb_x(n);
    for (int j = 0; j < n; ++j) {
      lsb_x[j] = x[j] != 0.0 ? lsb(x[j]) : no_bits;
    }
    mp_numbers terms(static_cast<std::size_t>(n) + 1, 32);
    std::vector<mpfr_ptr> term_list(static_cast<std::size_t>(n) + 1);
    for (int c = 1; c <= cn.last_column; ++c) {
      for (int r = c; r <= cn.reach[c]; ++r) {
        int count = 0;
        int least = no_bits;
        for (int j = 0; j <= r - c; ++j) {
          pace.step();
          const int b = r - 1 - j;
          if (x[j] == 0.0 || (c == 1 && b != 0) || (c > 1 && L[cn.at(b, c - 1)] == no_bits)) {
            continue;
          }
          least = std::min(least, lsb_x[j] + (c == 1 ? 0 : L[cn.at(b, c - 1)]));
          if (c == 1) {
            mpfr_set(terms[count], weighted(r, j), MPFR_RNDA);
          } else {
            mpfr_mul(terms[count], weighted(r, j), A[cn.at(b, c - 1)], MPFR_RNDA);
          }
          mpfr_abs(terms[count], terms[count], MPFR_RNDN);
          term_list[count] = terms[count];
          ++count;
        }
        mpfr_sum(A[cn.at(r, c)], term_list.data(), count, MPFR_RNDU);
        L[cn.at(r, c)] = least;
      }
      const double left = 1 - static_cast<double>(c) / cn.last_column;
      pace.report(0.3 + ieee::opaque(0.2 * (1 - ieee::opaque(left * left))));
    }
  }
  mp_numbers A;
  std::vector<int> L;
};

// Scratch of one precision for settling entries.
struct settle_scratch {
  explicit settle_scratch(mpfr_prec_t p) : bound(1, 64), low(1, p + 64), high(1, p + 64), exact(1, p) {}
  mp_numbers bound, low, high, exact;
};

// Whether `value`, entry (r, c) computed at p bits, is settled, and then its
// double in *result: both ends of its interval round to the same double, or
// the interval is narrower than the granularity 2^L of the exact value,
// which is then the multiple of 2^L nearest to `value`.
inline bool settle(mpfr_srcptr value, mpfr_srcptr A, int L, int c, mpfr_prec_t p, settle_scratch &s,
                   double *result) {
  // bound = A 2 (c - 1) 2^-p (1 + 2^-20), upwards
  mpfr_mul_ui(s.bound[0], A, 2 * static_cast<unsigned long>(c - 1), MPFR_RNDU);
  mpfr_mul_2si(s.bound[0], s.bound[0], -static_cast<long>(p), MPFR_RNDU);
  mpfr_mul_d(s.bound[0], s.bound[0], 1 + 0x1p-20, MPFR_RNDU);
  if (mpfr_zero_p(s.bound[0])) { // exact
    *result = mpfr_zero_p(value) ? 0.0 : to_double(value);
    return true;
  }
  if (L != no_bits && mpfr_cmp_ui_2exp(s.bound[0], 1, L - 1) < 0) {
    mpfr_mul_2si(s.exact[0], value, -static_cast<long>(L), MPFR_RNDN);
    mpfr_rint(s.exact[0], s.exact[0], MPFR_RNDN);
    if (mpfr_zero_p(s.exact[0])) {
      *result = 0.0; // an exact zero is +0
    } else {
      mpfr_mul_2si(s.exact[0], s.exact[0], L, MPFR_RNDN);
      *result = to_double(s.exact[0]);
    }
    return true;
  }
  mpfr_sub(s.low[0], value, s.bound[0], MPFR_RNDD);
  mpfr_add(s.high[0], value, s.bound[0], MPFR_RNDU);
  const double a = to_double(s.low[0]);
  const double b = to_double(s.high[0]);
  *result = a;
  return bits_of(a) == bits_of(b);
}

// Column c of the cone down to row reach[c], at the precision of `current`,
// from column c - 1 in `below`.
template <class Pace>
void cone_column(const double *x, int c, int reach, weighted_coefficients &weighted, mp_numbers &below,
                 mp_numbers &current, mp_numbers &level_terms, std::vector<mpfr_ptr> &term_list, Pace &pace) {
  for (int r = 0; r < c; ++r) {
    mpfr_set_zero(current[r], 1);
  }
  for (int r = c; r <= reach; ++r) {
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
}

// The exact stage, for the entries listed, from the finite x: the cone
// recomputed at 64, 128, 256, ... bits, each pass settling what it can and
// the next one computing only the cone of what is left.
template <class Check>
void exact_stage(const double *x, double *B, int n, Check &check, const std::vector<std::pair<int, int>> &entries) {
  if (entries.empty()) {
    return;
  }
  const std::ptrdiff_t ld = n + 1;
  pacer<Check> pace(check);
  const widest_exponent_range range;
  cone cn(entries);
  weighted_coefficients weighted(x, cn.last_row, pace);
  entry_bounds bounds(x, n, cn, weighted, pace);
  std::vector<mpfr_ptr> term_list(static_cast<std::size_t>(n) + 1);
  // The second half of the bar: the pass at 64 bits a half of it, each
  // next pass half of what is left.
  double pass_from = 0.5, pass_share = 0.25;
  for (mpfr_prec_t p = 64;; p *= 2, pass_from += pass_share, pass_share /= 2) {
    cn.update();
    if (cn.reach[1] < 1) {
      return;
    }
    mp_numbers below(static_cast<std::size_t>(n) + 1, p), current(static_cast<std::size_t>(n) + 1, p);
    mp_numbers level_terms(static_cast<std::size_t>(n) + 1, p);
    settle_scratch scratch(p);
    for (int r = 0; r <= n; ++r) {
      mpfr_set_zero(below[r], 1);
    }
    mpfr_set_ui(below[0], 1, MPFR_RNDN); // column 0
    for (int c = 1; c <= cn.last_column && cn.reach[c] >= c; ++c) {
      cone_column(x, c, cn.reach[c], weighted, below, current, level_terms, term_list, pace);
      std::vector<int> &rows = cn.pending[c];
      for (std::size_t t = 0; t < rows.size();) {
        pace.step();
        const int r = rows[t];
        double result;
        const std::size_t at = cn.at(r, c);
        if (settle(current[r], bounds.A[at], bounds.L[at], c, p, scratch, &result)) {
          B[r + ld * c] = result;
          rows[t] = rows.back();
          rows.pop_back();
        } else {
          ++t;
        }
      }
      for (int r = 0; r <= cn.reach[c]; ++r) {
        mpfr_swap(below[r], current[r]);
      }
      const double left = 1 - static_cast<double>(c) / cn.last_column;
      report(check, pass_from + ieee::opaque(pass_share * (1 - ieee::opaque(left * left))));
    }
  }
}

} // namespace correct
} // namespace quorvane

#endif
