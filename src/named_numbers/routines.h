// The routine of stirling1(), stirling2(), lahNumbers() and bellNumbers().
//
// Included once, by registered_routines.cpp, whose registered functions
// call these: an unnamed namespace, as in that file.
#ifndef QUORVANE_NAMED_NUMBERS_ROUTINES_H
#define QUORVANE_NAMED_NUMBERS_ROUTINES_H

#include "../platform/arguments.h"
#include "../platform/fp_environment.h"
#include "integer_tables.h"

#include <Rcpp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace {
// A table of integers by name, each entry the double nearest to it or, on
// the log scale, its logarithm with a "sign": Stirling numbers of the first
// kind (kind 0; signed, (-1)^(i - k) c(i, k), or not), of the second kind
// (1), Lah numbers (2), as (n + 1) x (n + 1) matrices, and the Bell numbers
// B_0, ..., B_n (3) as one column.
SEXP integer_table(int kind, int n, bool is_signed, bool log) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  if (kind < 0 || kind > 3 || n < 0 || n > max_length) {
    Rcpp::stop("no table %d of order %d: kinds are 0 to 3, orders 0 to %d", kind, n, max_length);
  }
  const bool bell = kind == 3;
  const integers::table which = kind == 0 ? integers::table::stirling1
                                : kind == 2 ? integers::table::lah
                                            : integers::table::stirling2;
  const std::ptrdiff_t ld = n + 1;
  const int cols = bell ? 1 : n + 1;
  SEXP value = unprotect(r_calls::allocate_matrix(n + 1, cols));
  SEXP sign = log ? unprotect(r_calls::allocate_matrix(n + 1, cols)) : R_NilValue;
  double *out = REAL(value), *signs = log ? REAL(sign) : nullptr;
  const double none = log ? -std::numeric_limits<double>::infinity() : 0.0;
  for (std::ptrdiff_t t = 0; t < ld * cols; ++t) {
    out[t] = none;
    if (log) {
      signs[t] = 0.0;
    }
  }
  auto put = [&](std::ptrdiff_t at, integers::natural_view v, bool negative) {
    if (v.used == 0) {
      return;
    }
    if (log) {
      out[at] = integers::logarithm(v);
      signs[at] = negative ? -1.0 : 1.0;
    } else {
      const double d = integers::nearest_double(v);
      out[at] = negative ? -d : d;
    }
  };
  integers::table_rows rows(which, n);
  std::vector<std::uint32_t> sum;
  interrupt_clock clock;
  for (int i = 0; i <= n; ++i) {
    if (i > 0) {
      rows.next();
    }
    if (bell) {
      int used = 0;
      integers::row_sum(rows, &sum, &used);
      put(i, {sum.data(), used}, false);
    } else {
      for (int k = 0; k <= i; ++k) {
        put(i + ld * k, rows.entry(k), is_signed && (i - k) % 2 == 1);
      }
    }
    clock.add(static_cast<std::int64_t>(i + 1) * rows.width());
  }
  if (log) {
    r_calls::set_attribute(value, "sign", sign);
  }
  return value;
}

} // namespace
} // namespace quorvane

#endif
