// The routines of stirling1(), stirling2(), lahNumbers() and bellNumbers():
// whole tables, and single numbers by their orders.
//
// Included once, by registered_routines.cpp, whose registered functions
// call these: an unnamed namespace, as in that file.
#ifndef QUORVANE_NAMED_NUMBERS_ROUTINES_H
#define QUORVANE_NAMED_NUMBERS_ROUTINES_H

#include "../arithmetic/ieee_ops.h"
#include "../config.h"
#include "../platform/arguments.h"
#include "../platform/fp_environment.h"
#include "big_integers.h"
#include "bell_numbers.h"
#include "integer_tables.h"
#include "rising_factorial.h"

#include <Rcpp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace quorvane {
namespace {

// What the integers are handed on as.
enum class number_form { nearest_double, logarithm, exact };

// The numbers of a result, `count` of them, each set once or left zero:
// doubles, logarithms with a "sign", or gmp's big integers (a raw vector,
// which the R side classes).
class integer_results {
public:
  integer_results(number_form form, std::size_t count, int rows, int cols) : form_(form) {
    if (form == number_form::exact) {
      zero_ = store_.add({nullptr, 0}, false);
      elements_.assign(count, zero_);
      return;
    }
    value_ = unprotect_(r_calls::allocate_matrix(rows, cols));
    out_ = REAL(value_);
    const bool log = form == number_form::logarithm;
    if (log) {
      sign_ = unprotect_(r_calls::allocate_matrix(rows, cols));
      signs_ = REAL(sign_);
    }
    const double none = log ? -std::numeric_limits<double>::infinity() : 0.0;
    for (std::size_t t = 0; t < count; ++t) {
      out_[t] = none;
      if (log) {
        signs_[t] = 0.0;
      }
    }
  }

  void put(std::size_t at, integers::natural_view v, bool negative) {
    if (v.used == 0) {
      return;
    }
    switch (form_) {
    case number_form::exact:
      elements_[at] = store_.add(v, negative);
      break;
    case number_form::logarithm:
      out_[at] = integers::logarithm(v);
      signs_[at] = negative ? -1.0 : 1.0;
      break;
    default: {
      const double d = integers::nearest_double(v);
      out_[at] = negative ? -d : d;
    }
    }
  }

  // Number `at` is number `from`'s.
  void copy(std::size_t at, std::size_t from) {
    if (form_ == number_form::exact) {
      elements_[at] = elements_[from];
    } else {
      out_[at] = out_[from];
      if (signs_ != nullptr) {
        signs_[at] = signs_[from];
      }
    }
  }

  SEXP value() {
    if (form_ != number_form::exact) {
      if (sign_ != R_NilValue) {
        r_calls::set_attribute(value_, "sign", sign_);
      }
      return value_;
    }
    R_xlen_t bytes = 4;
    for (std::size_t e : elements_) {
      bytes += static_cast<R_xlen_t>(store_.bytes(e));
    }
    SEXP raw = unprotect_(r_calls::allocate_raw(bytes));
    unsigned char *at = RAW(raw);
    const std::int32_t count = static_cast<std::int32_t>(elements_.size());
    std::memcpy(at, &count, 4);
    at += 4;
    for (std::size_t e : elements_) {
      const std::size_t b = store_.bytes(e);
      std::memcpy(at, store_.element(e), b);
      at += b;
    }
    return raw;
  }

private:
  number_form form_;
  r_calls::unprotect_on_exit unprotect_;
  SEXP value_ = R_NilValue, sign_ = R_NilValue;
  double *out_ = nullptr, *signs_ = nullptr;
  integers::element_store store_;
  std::vector<std::size_t> elements_;
  std::size_t zero_ = 0;
};

inline number_form form_of(int form) {
  if (form < 0 || form > 2) {
    Rcpp::stop("no form %d of numbers: forms are 0 (doubles), 1 (logarithms), 2 (exact)", form);
  }
  return static_cast<number_form>(form);
}

inline integers::table table_of(int kind) {
  if (kind < 0 || kind > 3) {
    Rcpp::stop("no table %d: kinds are 0 to 3", kind);
  }
  return kind == 0 ? integers::table::stirling1 : kind == 2 ? integers::table::lah : integers::table::stirling2;
}

// The rows of a table from row 0 to row `last`, columns 0 .. columns - 1,
// each shown to visit(rows) once it is complete, with interrupts taken and
// progress reported on long runs.  With `wanted`, only the rows of those
// orders (ascending, the last one `last`) are shown, and the rows between
// are passed over by wavefronts.
template <class Visit>
void each_row(integers::table which, int last, int columns, Visit visit, const std::vector<int> *wanted = nullptr) {
  integers::table_rows rows(which, last, columns);
  const std::unique_ptr<progress::bar> bar = bar_if(last >= 2000, "Computing exact integers");
  const progress::meter meter(bar.get());
  interrupt_clock clock;
  std::int64_t sweeps = 0;
  auto tick = [&](std::int64_t words) {
    clock.add(words);
    if (bar && ++sweeps % 256 == 0) {
      const double done = static_cast<double>(rows.row()) / last;
      meter.report(ieee::product(ieee::product(done, done), done)); // the work grows as the cube
    }
  };
  std::size_t next_wanted = 0;
  visit(rows);
  while (rows.row() < last) {
    int to = rows.row() + 1;
    if (wanted != nullptr) {
      while (next_wanted < wanted->size() && (*wanted)[next_wanted] <= rows.row()) {
        ++next_wanted;
      }
      to = next_wanted < wanted->size() ? (*wanted)[next_wanted] : last;
    }
    const int steps = std::min(to - rows.row(), rows.steps_in_cache());
    rows.advance(steps, tick);
    if (wanted == nullptr || rows.row() == to) {
      visit(rows);
    }
  }
}

// x += y, x of room enough (zeros above its used words).
inline void add_in_place(integers::word *x, int *x_used, const integers::word *y, int y_used) {
#if defined(QUORVANE_RISING_FACTORIAL)
  if (y_used == 0) {
    return;
  }
  if (*x_used >= y_used) {
    x[*x_used] = mpn_add(x, x, *x_used, y, y_used);
    *x_used += x[*x_used] != 0 ? 1 : 0;
  } else {
    x[y_used] = mpn_add(x, y, y_used, x, *x_used);
    *x_used = y_used + (x[y_used] != 0 ? 1 : 0);
  }
#else
  integers::add_into(x, x_used, {y, y_used});
#endif
}

// The Bell numbers B_0 .. B_n, each shown to put(i, B_i), by the Bell
// triangle (Aitken's array) written from right to left: with
//   D(i, i) = D(i - 1, 0),   D(i, j) = D(i - 1, j) + D(i, j + 1),
// D(0, 0) = 1, the last entry of row i is B_i and its first B_(i + 1).
// Each row is formed in place from the one above, right to left, by
// additions alone.
template <class Put> void bell_numbers_up_to(int n, Put put) {
  const int width = integers::table_rows::width(integers::table::stirling2, n + 1, n + 2) + 1;
  std::vector<integers::word> slots(static_cast<std::size_t>(n + 1) * width, 0u);
  std::vector<int> used(static_cast<std::size_t>(n) + 1, 0);
  auto slot = [&](int j) { return &slots[static_cast<std::size_t>(j) * width]; };
  const std::unique_ptr<progress::bar> bar = bar_if(n >= 2000, "Computing exact integers");
  const progress::meter meter(bar.get());
  interrupt_clock clock;
  slot(0)[0] = 1; // row 0
  used[0] = 1;
  put(0, {slot(0), 1});
  for (int i = 1; i <= n; ++i) {
    put(i, {slot(0), used[0]}); // B_i, the first entry of row i - 1
    if (i == n) {
      break;
    }
    std::copy(slot(0), slot(0) + used[0], slot(i));
    used[i] = used[0];
    std::int64_t words = 0;
    for (int j = i - 1; j >= 0; --j) {
      add_in_place(slot(j), &used[j], slot(j + 1), used[j + 1]);
      words += used[j];
    }
    clock.add(words);
    if (bar && i % 32 == 0) {
      const double done = static_cast<double>(i) / n;
      meter.report(ieee::product(ieee::product(done, done), done));
    }
  }
}

// A whole triangle of exact integers as gmp's big integers, column after
// column as R lays out a matrix: the rows are computed twice, once for the
// length of every entry and once to write each where it goes, so that the
// result is the only large block of memory.
SEXP exact_triangle(integers::table which, int n, bool is_signed) {
  r_calls::unprotect_on_exit unprotect;
  const std::size_t ld = static_cast<std::size_t>(n) + 1;
  std::vector<std::size_t> at(ld * ld, 3); // first the words of each entry: zero has 3
  each_row(which, n, n + 1, [&](const integers::table_rows &rows) {
    for (int k = 0; k <= rows.row(); ++k) {
      at[rows.row() + ld * k] = 2 + integers::half_words(rows.entry(k));
    }
  });
  std::size_t words = 1; // the count of elements
  for (std::size_t &a : at) {
    const std::size_t length = a;
    a = words;
    words += length;
  }
  SEXP raw = unprotect(r_calls::allocate_raw(static_cast<R_xlen_t>(4 * words)));
  std::uint32_t *out = reinterpret_cast<std::uint32_t *>(RAW(raw)); // R's vectors are aligned for doubles
  const std::int32_t count = static_cast<std::int32_t>(ld * ld);
  std::memcpy(out, &count, 4);
  for (std::size_t k = 1; k < ld; ++k) {
    for (std::size_t i = 0; i < k; ++i) {
      integers::write_element(out + at[i + ld * k], {nullptr, 0}, false);
    }
  }
  each_row(which, n, n + 1, [&](const integers::table_rows &rows) {
    const int i = rows.row();
    for (int k = 0; k <= i; ++k) {
      integers::write_element(out + at[i + ld * k], rows.entry(k), is_signed && (i - k) % 2 == 1);
    }
  });
  return raw;
}

// A table of integers by name, each entry the double nearest to it, its
// logarithm with a "sign", or the integer itself: Stirling numbers of the
// first kind (kind 0; signed, (-1)^(i - k) c(i, k), or not), of the second
// kind (1), Lah numbers (2), as (n + 1) x (n + 1) matrices, and the Bell
// numbers B_0, ..., B_n (3) as one column.
SEXP integer_table(int kind, int n, bool is_signed, int form_code) {
  const standard_fp_environment fp_environment;
  const number_form form = form_of(form_code);
  const integers::table which = table_of(kind);
  if (n < 0 || (kind != 3 && n > max_length)) {
    Rcpp::stop("no table of order %d: orders are 0 to %d", n, max_length);
  }
  const bool bell = kind == 3;
  const std::size_t ld = static_cast<std::size_t>(n) + 1;
  const int cols = bell ? 1 : n + 1;
  if (form == number_form::exact && !bell) {
    return exact_triangle(which, n, is_signed);
  }
  integers::table_rows::width(which, n, n + 1); // refused before the result is allocated
  integer_results results(form, ld * cols, n + 1, cols);
  if (bell) {
    bell_numbers_up_to(n, [&](int i, integers::natural_view b) { results.put(i, b, false); });
    return results.value();
  }
  std::vector<integers::word> sum;
  each_row(which, n, n + 1, [&](const integers::table_rows &rows) {
    const int i = rows.row();
    if (bell) {
      results.put(i, integers::row_sum(rows, &sum), false);
      return;
    }
    for (int k = 0; k <= i; ++k) {
      results.put(i + ld * k, rows.entry(k), is_signed && (i - k) % 2 == 1);
    }
  });
  return results.value();
}

// Whether Dobinski's formula, one number at a time, costs less than the
// triangle's rows up to the largest order: about n^2 log2(n)^2 / 64 for
// each order against last^3 log2(last) / 384 (both in word operations,
// as measured here).
inline bool bell_one_by_one(const std::vector<int> &orders, int last) {
#if defined(QUORVANE_HAVE_MPFR)
  double each = 0.0;
  for (int n : orders) {
    const double l = std::log2(n + 2.0), nn = n;
    each += ieee::product(ieee::product(nn, nn), ieee::product(l, l));
  }
  const double l = std::log2(last + 2.0), ll = last;
  return ieee::product(each, 6.0) < ieee::product(ieee::product(ll, ll), ieee::product(ll, l));
#else
  (void)orders;
  (void)last;
  return false;
#endif
}

// Single numbers of a table, by their orders: for kinds 0 to 2 the entries
// (n[t], k[t]) (zero where k > n), for the Bell numbers (kind 3, k empty)
// B_(n[t]).  n and k are integer vectors of one length (k's empty for the
// Bell numbers), every n and k at least 0.
SEXP integer_numbers(int kind, SEXP n_sexp, SEXP k_sexp, bool is_signed, int form_code) {
  const standard_fp_environment fp_environment;
  const number_form form = form_of(form_code);
  const integers::table which = table_of(kind);
  const bool bell = kind == 3;
  const std::size_t count = static_cast<std::size_t>(Rf_xlength(n_sexp));
  if (TYPEOF(n_sexp) != INTSXP || TYPEOF(k_sexp) != INTSXP ||
      static_cast<std::size_t>(Rf_xlength(k_sexp)) != (bell ? 0 : count)) {
    Rcpp::stop("the orders must be integer vectors of one length (k empty for the Bell numbers)");
  }
  const int *n = INTEGER(n_sexp), *k = bell ? nullptr : INTEGER(k_sexp);
  integer_results results(form, count, static_cast<int>(count), 1);

  // The first position of each distinct pair, in the order of n.
  std::vector<std::size_t> first;
  std::vector<std::size_t> same(count);
  {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t(0));
    auto key = [&](std::size_t t) { return std::make_pair(n[t], bell ? 0 : k[t]); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    for (std::size_t u = 0; u < count; ++u) {
      const std::size_t t = order[u];
      if (n[t] < 0 || (!bell && k[t] < 0)) {
        Rcpp::stop("orders must be at least 0");
      }
      if (u == 0 || key(t) != key(order[u - 1])) {
        first.push_back(t);
      }
      same[t] = first.back();
    }
  }
  int last = -1, columns = 1;
  for (std::size_t t : first) {
    if (bell || k[t] <= n[t]) {
      last = n[t];
      columns = std::max(columns, bell ? n[t] + 1 : k[t] + 1);
    }
  }

  if (bell) {
    std::vector<int> orders;
    for (std::size_t t : first) {
      orders.push_back(n[t]);
    }
    if (last >= 0 && bell_one_by_one(orders, last)) {
#if defined(QUORVANE_HAVE_MPFR)
      correct::gmp_memory::forget_failures();
      interrupt_clock clock;
      std::vector<integers::word> b;
      const integers::word one = 1;
      for (std::size_t t : first) {
        if (n[t] < 2) {
          results.put(t, {&one, 1}, false);
          continue;
        }
        integers::bell_by_dobinski(n[t], &b, [&](std::int64_t words) { clock.add(words); });
        correct::gmp_memory::throw_if_failed();
        results.put(t, {b.data(), static_cast<int>(b.size())}, false);
      }
#endif
      last = -1; // nothing left for the rows
    }
  }

#if defined(QUORVANE_RISING_FACTORIAL)
  // Rows of the Stirling numbers of the first kind far down, few of them:
  // each from its rising factorial, without the triangle above.
  if (kind == 0 && last >= 256) {
    std::vector<int> orders;
    for (std::size_t t : first) {
      if (k[t] <= n[t] && (orders.empty() || orders.back() != n[t])) {
        orders.push_back(n[t]);
      }
    }
    if (orders.size() <= 8) {
      correct::gmp_memory::forget_failures();
      interrupt_clock clock;
      auto tick = [&](std::int64_t words) { clock.add(words); };
      const integers::word one = 1;
      std::size_t at = 0;
      for (int m : orders) {
        const integers::natural_polynomial row =
            m == 0 ? integers::natural_polynomial(1, std::vector<integers::word>(1, one))
                   : integers::stirling1_row(m, tick);
        correct::gmp_memory::throw_if_failed();
        for (; at < first.size() && n[first[at]] <= m; ++at) {
          const std::size_t t = first[at];
          if (n[t] == m && k[t] <= m) {
            const std::vector<integers::word> &c = row[static_cast<std::size_t>(k[t])];
            results.put(t, {c.data(), static_cast<int>(c.size())}, is_signed && (m - k[t]) % 2 == 1);
          }
        }
      }
      last = -1; // nothing left for the rows
    }
  }
#endif

  std::size_t next = 0; // the next distinct pair to be given a value
  std::vector<integers::word> sum;
  if (last >= 0) {
    std::vector<int> wanted;
    for (std::size_t t : first) {
      if (n[t] <= last && (wanted.empty() || wanted.back() != n[t])) {
        wanted.push_back(n[t]);
      }
    }
    each_row(which, last, columns, [&](const integers::table_rows &rows) {
      const int i = rows.row();
      for (; next < first.size() && n[first[next]] == i; ++next) {
        const std::size_t t = first[next];
        if (bell) {
          results.put(t, integers::row_sum(rows, &sum), false);
        } else if (k[t] <= i) {
          results.put(t, rows.entry(k[t]), is_signed && (i - k[t]) % 2 == 1);
        }
      }
    }, &wanted);
  }
  for (std::size_t t = 0; t < count; ++t) {
    if (same[t] != t) {
      results.copy(t, same[t]);
    }
  }
  return results.value();
}

} // namespace
} // namespace quorvane

#endif
