// The second stage of the correctly rounded mode: the entries the
// double-double stage left, and the cone they depend on, at rising
// precisions until each is settled (correct_rounding.h): in wide numbers
// (wide_pass.h) from 128 to 512 bits, in GNU MPFR past them, and wherever
// the wide numbers are not built.  An MPFR pass keeps within the a priori
// bound below; a wide pass carries each entry's own bound (wide_pass.h),
// far smaller where the terms cancel.  Either way an entry is settled only
// when its bound leaves one double for it, so every pass gives the same
// bits.
#ifndef QUORVANE_CORRECT_EXACT_STAGE_H
#define QUORVANE_CORRECT_EXACT_STAGE_H

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "../arithmetic/error_free.h"
#include "../arithmetic/ieee_ops.h"
#include "../platform/thread_pool.h"
#include "mpfr_numbers.h"
#include "numbers.h"
#include "wide_pass.h"

namespace quorvane {
namespace correct {

// The exact stage, for the entries listed, from the finite x.
//
// Error bound of the MPFR passes.  With u = 2^-p, every weighted
// coefficient C(i - 1, j) x_j rounded once to p bits from its exact value,
// every term rounded once to p bits, and every sum correctly rounded
// (mpfr_sum), let
// A(i, k) = B_{i,k}(|x_1|, |x_2|, ...).  If every entry of column k - 1 is
// within theta_{k-1} A of its exact value, a term is within
// |C x_j| A_b ((1 + u)^2 (1 + theta_{k-1}) - 1) of the exact term, and the
// sum adds u (1 + u)^2 (1 + theta_{k-1}) A(i, k), so that
// 1 + theta_k = (1 + u)^3 (1 + theta_{k-1}); column 1 is exact (its single
// term is an element of x), so theta_k = (1 + u)^(3 (k - 1)) - 1, which is
// below 3 (k - 1) u (1 + 2^-20) for k <= 1030 and p >= 64.  A is computed
// once, from above, in doubles with exponents (entry_bounds).
//
// Exactness.  The coefficients are integers, so B_{i,k}(x) is an integer
// multiple of 2^L(i, k), L(i, k) = min_j (lsb(x_j) + L(i - 1 - j, k - 1))
// over the x_j that are not zero (L(0, 0) = 0, L = +inf where every term
// vanishes).  Once the bound is below 2^(L - 1), the multiple of 2^L
// nearest to the computed value is the exact value.
//
// The passes begin at 128 bits: the entries left are those that the
// double-double stage, with about 104 bits, could not settle.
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
    pascal_rows(last_row, [&](int r, mp_integers &pascal) {
      for (int j = 0; j < r; ++j) {
        pace.step();
        const mpfr_prec_t bits = static_cast<mpfr_prec_t>(mpz_sizeinbase(pascal[j], 2)) + 53;
        cx_.add(bits);
        mpfr_set_z(cx_[cx_.size() - 1], pascal[j], MPFR_RNDN);                // exact
        mpfr_mul_d(cx_[cx_.size() - 1], cx_[cx_.size() - 1], x[j], MPFR_RNDN); // exact
      }
      const double done = static_cast<double>(r) / last_row;
      pace.report(0.2 + ieee::opaque(0.1 * done * done));
    });
  }
  // The same coefficients rounded to nearest at `bits`.
  weighted_coefficients(weighted_coefficients &exact, mpfr_prec_t bits)
      : offset_(exact.offset_), cx_(exact.cx_.size(), bits) {
    for (std::size_t t = 0; t < cx_.size(); ++t) {
      mpfr_set(cx_[t], exact.cx_[t], MPFR_RNDN);
    }
  }
  mpfr_ptr operator()(int r, int j) { return cx_[offset_[r] + j]; }

private:
  std::vector<std::size_t> offset_;
  mp_numbers cx_;
};

// The columns of the cone, 1..columns, each down to row reach[c], in
// panels of cone_panel columns, as tasks for the threads (thread_pool.h),
// taken in order.  The task of a panel runs down its rows, calling
// entry(r, c, slot, step) for the panel's columns of row r, left to right,
// once the panel before it has done row r - 1 (entry (r, c) reads rows
// c - 1 .. r - 1 of column c - 1), and at the end finish(c, slot, step)
// for each of its columns.  So each row of coefficients is read once a
// panel rather than once a column (a column at a time, they came from
// memory for every column at n = 1030), and the threads work down
// neighbouring panels together.  A task only waits for panels taken before
// it, which are under way.  Each entry is computed by one thread with the
// operations it would have on any other, so the bits do not depend on the
// threads.  MPFR's exponent range belongs to each thread: every task sets
// its own.  Only the calling thread (slot 0) paces the interrupt checks
// (step() does nothing elsewhere); when one throws, the tasks waiting for
// its panels give up.
const int cone_panel = 8;
template <class Pace, class Entry, class Finish>
void pipelined_columns(int columns, const std::vector<int> &reach, int threads, Pace &pace, Entry entry,
                       Finish finish) {
  const int panels = (columns + cone_panel - 1) / cone_panel;
  std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[panels + 1]); // the last row done
  for (int p = 0; p <= panels; ++p) {
    done[p].store(p == 0 ? INT_MAX : 0); // column 0 is given
  }
  std::atomic<bool> given_up{false};
  threads::pool::instance().run(panels, threads, [&](std::int64_t t, int slot) {
    const int p = static_cast<int>(t) + 1;
    const int first = 1 + (p - 1) * cone_panel, last = std::min(columns, p * cone_panel);
    const widest_exponent_range range;
    auto step = [&] {
      if (slot == 0) {
        try {
          pace.step();
        } catch (...) {
          given_up.store(true);
          throw;
        }
      }
    };
    int last_row = 0;
    for (int c = first; c <= last; ++c) {
      last_row = std::max(last_row, reach[c]);
    }
    for (int r = first; r <= last_row; ++r) {
      while (done[p - 1].load(std::memory_order_acquire) < r - 1) {
        if (given_up.load()) {
          return;
        }
        step();
        std::this_thread::yield();
      }
      for (int c = first; c <= last && c <= r; ++c) {
        if (r <= reach[c]) {
          entry(r, c, slot, step);
        }
      }
      done[p].store(r, std::memory_order_release);
    }
    done[p].store(INT_MAX, std::memory_order_release);
    for (int c = first; c <= last; ++c) {
      finish(c, slot, step);
    }
  });
}

// The number of columns of the cone that have entries left.
inline int cone_columns(const cone &cn) {
  int columns = 0;
  while (columns < cn.last_column && cn.reach[columns + 1] >= columns + 1) {
    ++columns;
  }
  return columns;
}

// |C(r - 1, j) x_j| from above, as a double and an exponent: the exact
// weighted coefficients' magnitudes rounded upwards to 53 bits.
struct coefficient_magnitudes {
  coefficient_magnitudes(weighted_coefficients &exact, int last_row) : row_at(last_row + 2, 0) {
    for (int r = 1; r <= last_row; ++r) {
      row_at[r + 1] = row_at[r] + r;
    }
    a.resize(row_at[last_row + 1]);
    e.resize(a.size());
    mp_numbers magnitude(1, 64);
    for (int r = 1; r <= last_row; ++r) {
      for (int j = 0; j < r; ++j) {
        mpfr_set_prec(magnitude[0], mpfr_get_prec(exact(r, j)));
        mpfr_abs(magnitude[0], exact(r, j), MPFR_RNDN); // exact
        a[row_at[r] + j] = mpfr_get_d_2exp(&e[row_at[r] + j], magnitude[0], MPFR_RNDU);
      }
    }
  }
  std::size_t at(int r, int j) const { return row_at[r] + j; }
  std::vector<std::size_t> row_at;
  std::vector<double> a;
  std::vector<long> e;
};

// Per entry of the cone, the exponent L of the granularity of its exact
// value (above), computed once for the cone of the first pass: the passes
// after it compute parts of that cone.
struct granularity {
  template <class Pace> granularity(const double *x, int n, const cone &cn, Pace &pace) : L(cn.size(), no_bits) {
    std::vector<int> lsb_reversed(n); // lsb(x_j) at n - 1 - j
    for (int j = 0; j < n; ++j) {
      lsb_reversed[n - 1 - j] = x[j] != 0.0 ? lsb(x[j]) : no_bits;
    }
    const int columns = cone_columns(cn);
    for (int r = 1; r <= cn.reach[1]; ++r) {
      L[cn.at(r, 1)] = lsb_reversed[n - r]; // x_r, times B(0, 0) = 1
    }
    for (int c = 2; c <= columns; ++c) {
      for (int r = c; r <= cn.reach[c]; ++r) {
        pace.step();
        // min over j of lsb(x_j) + L(r - 1 - j, c - 1), both read
        // forwards (t = r - c - j); a sum past no_bits / 2 is a term that
        // vanishes (x_j = 0, or an entry below whose terms all do), since
        // |L| < 2^21 otherwise
        const int J = r - c;
        const int *from_x = &lsb_reversed[n - 1 - J], *below = &L[cn.at(c - 1, c - 1)];
        int least[4] = {no_bits, no_bits, no_bits, no_bits}; // four chains
        int t = 0;
        for (; t + 3 <= J; t += 4) {
          for (int h = 0; h < 4; ++h) {
            least[h] = std::min(least[h], from_x[t + h] + below[t + h]);
          }
        }
        for (; t <= J; ++t) {
          least[0] = std::min(least[0], from_x[t] + below[t]);
        }
        const int lowest = std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
        L[cn.at(r, c)] = lowest > no_bits / 2 ? no_bits : lowest;
      }
    }
  }
  std::vector<int> L;
};

// Per entry of the cone, the bound A = B_{r,c}(|x|), from above, for the
// MPFR passes.  A is a double and an exponent, a * 2^e,
// computed in doubles: the magnitudes of the weighted coefficients rounded
// upwards, each term a product (at least 2^-1002 once scaled: exact
// scaling), terms below 2^-1000 of the largest counted as 2^-1000 of it,
// and every sum of m terms, of nonnegative numbers rounded to nearest,
// raised by a factor 1 + (2 m + 8) u, more than the m + 2 roundings on the
// way can take off.  So each A is at least the exact B_{r,c}(|x|).
struct entry_bounds {
  template <class Pace>
  entry_bounds(const double *x, int n, const cone &cn, weighted_coefficients &exact, const granularity &granular,
               int threads, Pace &pace)
      : a(cn.size(), 0.0), e(cn.size(), 0), L(granular.L), weights(exact, cn.last_row) {
    std::vector<std::vector<int>> terms(threads, std::vector<int>(static_cast<std::size_t>(n) + 1));
    const int columns = cone_columns(cn);
    auto entry = [&](int r, int c, int slot, auto &step) { bound(x, cn, r, c, terms[slot], step); };
    auto finish = [&](int c, int slot, auto &) {
      if (slot == 0) {
        const double left = 1 - static_cast<double>(c) / columns;
        pace.report(0.3 + ieee::opaque(0.2 * (1 - ieee::opaque(left * left))));
      }
    };
    pipelined_columns(columns, cn.reach, threads, pace, entry, finish);
  }

  // A of entry (r, c), from those of column c - 1; `kept` is scratch for
  // the terms that are not zero.
  template <class Step>
  void bound(const double *x, const cone &cn, int r, int c, std::vector<int> &kept, Step &step) {
    int count = 0;
    long top = LONG_MIN;
    step(); // once an entry: its terms cost a few nanoseconds each
    for (int j = 0; j <= r - c; ++j) {
      const int b = r - 1 - j;
      if (x[j] == 0.0 || (c == 1 && b != 0) || (c > 1 && L[cn.at(b, c - 1)] == no_bits)) {
        continue;
      }
      top = std::max(top, weights.e[weights.at(r, j)] + (c == 1 ? 0 : e[cn.at(b, c - 1)]));
      kept[count++] = j;
    }
    const std::size_t at = cn.at(r, c);
    if (count == 0) {
      return;
    }
    double sum = 0.0;
    for (int t = 0; t < count; ++t) {
      const int j = kept[t], b = r - 1 - j;
      const double below = c == 1 ? 1.0 : a[cn.at(b, c - 1)];
      const long below_e = c == 1 ? 0 : e[cn.at(b, c - 1)];
      const long d = std::max(weights.e[weights.at(r, j)] + below_e - top, -1000L);
      sum += times_power_of_two(ieee::opaque(weights.a[weights.at(r, j)] * below), static_cast<int>(d));
    }
    const double raised = ieee::opaque(sum * (1 + ieee::opaque(static_cast<double>(2 * count + 8) * u)));
    int q;
    a[at] = std::frexp(raised, &q);
    e[at] = top + q;
  }

  std::vector<double> a;
  std::vector<long> e;
  const std::vector<int> &L; // the granularity's

private:
  coefficient_magnitudes weights;
};

// Scratch of one precision for settling entries.
struct settle_scratch {
  explicit settle_scratch(mpfr_prec_t p) : bound(1, 64), low(1, p + 64), high(1, p + 64), exact(1, p) {}
  mp_numbers bound, low, high, exact;
};

// Whether `value`, an entry computed at p bits within `bound` of its exact
// value, is settled, and then its double in *result: both ends of its
// interval round to the same double, or the interval is narrower than the
// granularity 2^L of the exact value, which is then the multiple of 2^L
// nearest to `value`.  Else the precision it wants in *wanted.
inline bool settle_within(mpfr_srcptr value, mpfr_srcptr bound, int L, mpfr_prec_t p, settle_scratch &s,
                          double *result, mpfr_prec_t *wanted) {
  if (mpfr_zero_p(bound)) { // exact
    *result = mpfr_zero_p(value) ? 0.0 : to_double(value);
    return true;
  }
  if (L != no_bits && mpfr_cmp_ui_2exp(bound, 1, L - 1) < 0) {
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
  mpfr_sub(s.low[0], value, bound, MPFR_RNDD);
  mpfr_add(s.high[0], value, bound, MPFR_RNDU);
  const double low = to_double(s.low[0]);
  const double high = to_double(s.high[0]);
  *result = low;
  if (bits_of(low) == bits_of(high)) {
    return true;
  }
  // the bound 2^(p - q) times smaller is below 2^-60 of the value, where
  // it is below a quarter of it now; else twice the bits
  const bool known = !mpfr_zero_p(value) && mpfr_get_exp(bound) + 2 <= mpfr_get_exp(value);
  *wanted = known ? p + (mpfr_get_exp(bound) - mpfr_get_exp(value)) + 60 : 2 * p;
  return false;
}

// settle_within() for entry (r, c) computed by an MPFR pass at p bits, whose
// bound is theta_{c-1} A (above).
inline bool settle(mpfr_srcptr value, double a, long e, int L, int c, mpfr_prec_t p, settle_scratch &s,
                   double *result, mpfr_prec_t *wanted) {
  // bound = a 2^e 3 (c - 1) 2^-p (1 + 2^-20), upwards
  mpfr_set_d(s.bound[0], a, MPFR_RNDU); // exact
  mpfr_mul_ui(s.bound[0], s.bound[0], 3 * static_cast<unsigned long>(c - 1), MPFR_RNDU);
  mpfr_mul_2si(s.bound[0], s.bound[0], e - static_cast<long>(p), MPFR_RNDU);
  mpfr_mul_d(s.bound[0], s.bound[0], 1 + 0x1p-20, MPFR_RNDU);
  return settle_within(value, s.bound[0], L, p, s, result, wanted);
}

// The pending entries of column c settled into B (n + 1 rows) and taken
// off the list, settled(at, &result, &bits) saying whether entry `at` of
// the cone is and then giving its double, or the precision it wants; the
// most any of the others wants into *wanted.  step() once an entry.
template <class Step, class Settled>
void settle_column(cone &cn, int c, double *B, int n, mpfr_prec_t *wanted, Step &step, Settled settled) {
  const std::ptrdiff_t ld = n + 1;
  std::vector<int> &rows = cn.pending[c];
  for (std::size_t k = 0; k < rows.size();) {
    step();
    const int r = rows[k];
    double result;
    mpfr_prec_t bits = 0;
    if (settled(cn.at(r, c), &result, &bits)) {
      B[r + ld * c] = result;
      rows[k] = rows.back();
      rows.pop_back();
    } else {
      *wanted = std::max(*wanted, bits);
      ++k;
    }
  }
}

// The bar of a pass, from bar_from to bar_from + bar_share, once column c
// of `columns` is done: the columns hold about the share of the terms that
// their count says, squared.
template <class Check> void report_column(Check &check, int c, int columns, double bar_from, double bar_share) {
  const double left = 1 - static_cast<double>(c) / columns;
  report(check, bar_from + ieee::opaque(bar_share * (1 - ieee::opaque(left * left))));
}

// The scratch of one thread at one precision: the terms of an entry, and
// what settling one needs.
struct thread_scratch {
  thread_scratch(int n, mpfr_prec_t p) : terms(static_cast<std::size_t>(n) + 1, p), term_list(n + 1), settling(p) {}
  mp_numbers terms;
  std::vector<mpfr_ptr> term_list;
  settle_scratch settling;
};

// Entry (r, c) of the cone, from the entries of column c - 1 that `below`
// gives (below(b), b < r), with the scratch of one thread; step() once a
// term.
template <class Below, class Step>
void cone_entry(const double *x, int r, int c, weighted_coefficients &weighted, Below below, mpfr_ptr entry,
                thread_scratch &scratch, Step step) {
  int count = 0;
  for (int j = 0; j <= r - c; ++j) {
    step();
    mpfr_srcptr b = below(r - 1 - j);
    if (x[j] == 0.0 || mpfr_zero_p(b)) {
      continue;
    }
    mpfr_mul(scratch.terms[count], weighted(r, j), b, MPFR_RNDN);
    scratch.term_list[count] = scratch.terms[count];
    ++count;
  }
  mpfr_sum(entry, scratch.term_list.data(), count, MPFR_RNDN);
}

// One pass of the exact stage at p bits: every column of the cone, down to
// its reach, then its pending entries settled (into B) or left for the
// next pass (pipelined_columns()); it gives the precision they want
// (settle()).
template <class Check>
mpfr_prec_t cone_pass(const double *x, double *B, int n, mpfr_prec_t p, int threads, cone &cn,
                      weighted_coefficients &weighted, const entry_bounds &bounds, pacer<Check> &pace, Check &check,
                      double bar_from, double bar_share) {
  const int columns = cone_columns(cn);
  mp_numbers values(cn.size(), p);
  mp_numbers column0(static_cast<std::size_t>(n) + 1, p);
  for (int r = 0; r <= n; ++r) {
    mpfr_set_ui(column0[r], r == 0 ? 1 : 0, MPFR_RNDN);
  }
  std::vector<std::unique_ptr<thread_scratch>> scratch(threads);
  for (auto &s : scratch) {
    s.reset(new thread_scratch(n, p));
  }
  std::vector<mpfr_prec_t> wanted(threads, 0); // by the entries left, on each thread
  auto entry = [&](int r, int c, int slot, auto &step) {
    auto below = [&](int b) -> mpfr_srcptr { return c == 1 ? column0[b] : values[cn.at(b, c - 1)]; };
    cone_entry(x, r, c, weighted, below, values[cn.at(r, c)], *scratch[slot], step);
  };
  auto finish = [&](int c, int slot, auto &step) {
    settle_column(cn, c, B, n, &wanted[slot], step, [&](std::size_t at, double *result, mpfr_prec_t *bits) {
      return settle(values[at], bounds.a[at], bounds.e[at], bounds.L[at], c, p, scratch[slot]->settling, result,
                    bits);
    });
    if (slot == 0) {
      report_column(check, c, columns, bar_from, bar_share);
    }
  };
  pipelined_columns(columns, cn.reach, threads, pace, entry, finish);
  return *std::max_element(wanted.begin(), wanted.end());
}

#if defined(QUORVANE_WIDE_PASS)
// cone_pass() at 64 N bits in wide numbers (wide_pass.h), each entry one
// dot product carrying its radius; an entry settled once its ball rounds
// to one double (settle_wide()), or by settle_within() with the radius for
// its bound: the other cases, and the granularity rule.
template <int N, class Check>
mpfr_prec_t wide_cone_pass(const double *x, double *B, int n, int threads, cone &cn, const granularity &granular,
                           pacer<Check> &pace, Check &check, double bar_from, double bar_share) {
  const mpfr_prec_t p = 64 * N;
  const int columns = cone_columns(cn);
  const weighted_wide<N> weighted(x, cn.last_row, pace);
  std::vector<wide<N>> values(cn.size());
  std::vector<radius> radii(cn.size()), carries(cn.size());
  std::vector<std::int64_t> value_exponents(cn.size()), carry_exponents(cn.size());
  std::vector<std::unique_ptr<settle_scratch>> scratch(threads);
  for (auto &s : scratch) {
    s.reset(new settle_scratch(p));
  }
  mp_numbers value(threads, p), bound(threads, 64);
  mp_integers mantissa(threads);
  std::vector<mpfr_prec_t> wanted(threads, 0);
  auto entry = [&](int r, int c, int, auto &step) {
    step();
    const std::size_t at = cn.at(r, c);
    if (c == 1) {
      values[at] = weighted.row(r)[r - 1]; // x_r, exactly: B(0, 0) = 1 the only term
    } else {
      const std::size_t below = cn.at(r - 1, c - 1);
      values[at] = wide_dot<N>(r - c + 1, weighted.row(r), weighted.exponents(r), &values[below],
                               &value_exponents[below], &carries[below], &carry_exponents[below], &radii[at]);
    }
    carries[at] = carried(values[at], radii[at]);
    value_exponents[at] = exponent_or_zero(values[at]);
    carry_exponents[at] = exponent_or_zero(carries[at]);
  };
  auto finish = [&](int c, int slot, auto &step) {
    settle_column(cn, c, B, n, &wanted[slot], step, [&](std::size_t at, double *result, mpfr_prec_t *bits) {
      if (settle_wide<N>(values[at], radii[at], result)) {
        return true;
      }
      wide_to_mpfr<N>(values[at], value[slot], mantissa[slot]);
      const radius r = radii[at];
      mpz_import(mantissa[slot], 1, -1, sizeof r.m, 0, 0, &r.m);
      mpfr_set_z_2exp(bound[slot], mantissa[slot], static_cast<mpfr_exp_t>(r.e), MPFR_RNDU); // exact
      return settle_within(value[slot], bound[slot], granular.L[at], p, *scratch[slot], result, bits);
    });
    if (slot == 0) {
      report_column(check, c, columns, bar_from, bar_share);
    }
  };
  pipelined_columns(columns, cn.reach, threads, pace, entry, finish);
  return *std::max_element(wanted.begin(), wanted.end());
}

// The pass at p bits in wide numbers, from 128 to 512 bits; 0 where p is
// past them (the MPFR pass then).
template <class Check>
mpfr_prec_t wide_cone_pass(mpfr_prec_t p, const double *x, double *B, int n, int threads, cone &cn,
                           const granularity &granular, pacer<Check> &pace, Check &check, double bar_from,
                           double bar_share) {
  switch (p) {
  case 128:
    return wide_cone_pass<2>(x, B, n, threads, cn, granular, pace, check, bar_from, bar_share);
  case 192:
    return wide_cone_pass<3>(x, B, n, threads, cn, granular, pace, check, bar_from, bar_share);
  case 256:
    return wide_cone_pass<4>(x, B, n, threads, cn, granular, pace, check, bar_from, bar_share);
  case 320:
    return wide_cone_pass<5>(x, B, n, threads, cn, granular, pace, check, bar_from, bar_share);
  case 384:
    return wide_cone_pass<6>(x, B, n, threads, cn, granular, pace, check, bar_from, bar_share);
  case 448:
    return wide_cone_pass<7>(x, B, n, threads, cn, granular, pace, check, bar_from, bar_share);
  case 512:
    return wide_cone_pass<8>(x, B, n, threads, cn, granular, pace, check, bar_from, bar_share);
  default:
    return 0;
  }
}

// Whether the passes up to 512 bits run in wide numbers: always, unless the
// environment variable QUORVANE_PASSES says "mpfr" when the first call
// needs them (for the tests, which compare the two kinds of pass).
inline bool wide_passes_wanted() {
  static const bool wanted = [] {
    const char *passes = std::getenv("QUORVANE_PASSES");
    return passes == nullptr || std::strcmp(passes, "mpfr") != 0;
  }();
  return wanted;
}
#endif

// The precision of a pass: what the entries left want, in whole limbs of
// 64 bits, more than the last pass had and at most four times it.
inline mpfr_prec_t next_precision(mpfr_prec_t wanted, mpfr_prec_t last) {
  const mpfr_prec_t p = std::min(std::max(wanted, last + 64), 4 * last);
  return (p + 63) / 64 * 64;
}

// The pacing of a part that shows no progress of its own: the bounds and
// coefficients of the MPFR passes, built once the wide passes have given
// up, after the bar has passed their share of it.
template <class Pace> struct pace_without_bar {
  Pace &pace;
  void step() { pace.step(); }
  void report(double) {}
};

// The exact stage, for the entries listed, from the finite x: the cone
// recomputed at rising precisions, each pass settling what it can and the
// next one computing only the cone of what is left, on up to `threads`
// threads.  The first pass has the precision the double-double stage says
// the entries want (`wanted`, 0 for an entry whose magnitude it could not
// tell), from 128 to 512; each next one what the last pass says.  The wide
// passes carry their own radii, so an entry of unknown magnitude starts
// them at 128 bits; the MPFR passes, with their bounds from above, at 256.
template <class Check>
void exact_stage(const double *x, double *B, int n, int threads, Check &check,
                 const std::vector<std::pair<int, int>> &entries, const std::vector<int> &wanted) {
  if (entries.empty()) {
    return;
  }
  pacer<Check> pace(check);
  const widest_exponent_range range;
  cone cn(entries);
  if (!mpfr_buildopt_tls_p()) {
    threads = 1; // an MPFR whose state is shared between threads
  }
  const granularity granular(x, n, cn, pace);
#if defined(QUORVANE_WIDE_PASS)
  const bool wide = wide_passes_wanted();
#else
  const bool wide = false;
#endif
  // The MPFR passes' exact coefficients and bounds, built before the first
  // of them.
  std::unique_ptr<weighted_coefficients> exact;
  std::unique_ptr<entry_bounds> bounds;
  auto build_bounds = [&](auto &paced) {
    exact.reset(new weighted_coefficients(x, cn.last_row, paced));
    bounds.reset(new entry_bounds(x, n, cn, *exact, granular, threads, paced));
  };
  if (!wide) {
    build_bounds(pace); // its bar from 0.2 to 0.5
  }
  mpfr_prec_t first = 128;
  for (int bits : wanted) {
    first = std::max<mpfr_prec_t>(first, bits != 0 ? bits : wide ? 128 : 256);
  }
  // The rest of the bar: the first pass a half of it, each next pass half
  // of what is left.
  double bar_from = wide ? 0.2 : 0.5;
  double bar_share = (1 - bar_from) / 2;
  for (mpfr_prec_t p = (std::min<mpfr_prec_t>(first, 512) + 63) / 64 * 64;; bar_from += bar_share, bar_share /= 2) {
    cn.update();
    if (cn.reach[1] < 1) {
      return;
    }
#if defined(QUORVANE_WIDE_PASS)
    if (p <= 512 && wide) {
      p = next_precision(wide_cone_pass(p, x, B, n, threads, cn, granular, pace, check, bar_from, bar_share), p);
      continue;
    }
#endif
    if (!bounds) {
      pace_without_bar<pacer<Check>> paced{pace};
      build_bounds(paced);
    }
    weighted_coefficients weighted(*exact, p);
    p = next_precision(cone_pass(x, B, n, p, threads, cn, weighted, *bounds, pace, check, bar_from, bar_share), p);
  }
}

} // namespace correct
} // namespace quorvane

#endif
