// The arguments and results of the registered routines: numeric inputs
// checked and converted, matrices of columns, inputs and results on the log
// scale, progress bars for long calls.
//
// Included once, by registered_routines.cpp, whose registered functions
// call these: an unnamed namespace, as in that file.
#ifndef QUORVANE_PLATFORM_ARGUMENTS_H
#define QUORVANE_PLATFORM_ARGUMENTS_H

#include "../config.h"
#include "../bell_polynomials/coefficients.h"
#include "../log_scale/log_scale.h"
#include "huge_pages.h"
#include "progress.h"
#include "r_calls.h"

#include <Rcpp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace {
// x as doubles, protected, or the conversion's error; nothing is converted
// before the length has been checked.
SEXP numeric_input(SEXP x, r_calls::unprotect_on_exit &unprotect) {
  switch (TYPEOF(x)) {
  case REALSXP:
    break;
  case LGLSXP:
  case INTSXP:
  case CPLXSXP:
  case RAWSXP:
    if (Rf_xlength(x) <= max_length) {
      return unprotect(r_calls::as_doubles(x));
    }
    break;
  default:
    throw Rcpp::not_compatible("Not compatible with requested type: [type=%s; target=%s].",
                               Rf_type2char(TYPEOF(x)), Rf_type2char(REALSXP));
  }
  const R_xlen_t length = Rf_xlength(x);
  if (length > max_length) {
    Rcpp::stop("x has %d elements; at most %d are supported", length, max_length);
  }
  return x;
}

// A progress bar for a computation expected to take long enough to be worth
// one (cli shows it after its delay, two seconds by default), or none.
std::unique_ptr<progress::bar> bar_if(bool long_enough, const char *name) {
  return std::unique_ptr<progress::bar>(long_enough ? new progress::bar(1000, name) : nullptr);
}

// A matrix of doubles as the R functions hand it on: n x m, n <= max_rows.
const double *columns(SEXP X, int n, int m, const char *name, int max_rows = max_length) {
  if (TYPEOF(X) != REALSXP) {
    throw Rcpp::not_compatible("Not compatible with requested type: [type=%s; target=%s].",
                               Rf_type2char(TYPEOF(X)), Rf_type2char(REALSXP));
  }
  if (n < 0 || m < 0 || n > max_rows || Rf_xlength(X) != static_cast<R_xlen_t>(n) * m) {
    Rcpp::stop("%s must be a numeric matrix of %d rows and %d columns, at most %d rows", name, n, m,
               max_rows);
  }
  return r_calls::data(X);
}

// Arguments on the log scale: log|value| in L and the signs in `sign` (NULL
// for all +1), n x m, as the R functions hand them on.
std::vector<log_scale::scaled> scaled_input(SEXP L, SEXP sign, int n, R_xlen_t m, const char *name,
                                            int max_rows) {
  const double *logs = columns(L, n, static_cast<int>(m), name, max_rows);
  const double *signs = Rf_isNull(sign) ? nullptr : columns(sign, n, static_cast<int>(m), name, max_rows);
  std::vector<log_scale::scaled> x(static_cast<std::size_t>(n) * m);
  precompute_combinations(); // for the coefficients that the log scale weighs with
  for (std::size_t t = 0; t < x.size(); ++t) {
    x[t] = log_scale::from_log(logs[t], signs ? signs[t] : 1.0);
  }
  return x;
}

// A result on the log scale: the logarithms, with their "sign" of the same
// shape, of rows x cols (x slices) scaled numbers in M and E.
struct log_result {
  log_result(int rows, int cols, int slices, r_calls::unprotect_on_exit &unprotect)
      : L(unprotect(slices < 0 ? r_calls::allocate_matrix(rows, cols)
                               : r_calls::allocate_array(rows, cols, slices))),
        sign(unprotect(slices < 0 ? r_calls::allocate_matrix(rows, cols)
                                  : r_calls::allocate_array(rows, cols, slices))) {
    const std::size_t count = static_cast<std::size_t>(rows) * cols * (slices < 0 ? 1 : slices);
    ask_for_huge_pages(REAL(L), count);
    ask_for_huge_pages(REAL(sign), count);
  }
  void put(std::size_t at, const double *M, const double *E, std::size_t count, int threads = 1) {
    log_scale::to_logs(M, E, count, REAL(L) + at, REAL(sign) + at, threads);
  }
  // A Bell matrix of order n (zeros above the diagonal) at `at`.
  void put_bell(std::size_t at, const double *M, const double *E, int n, int threads = 1) {
    log_scale::to_logs_lower(M, E, n, REAL(L) + at, REAL(sign) + at, threads);
  }
  SEXP done() {
    r_calls::set_attribute(L, "sign", sign);
    return L;
  }
  SEXP L, sign;
};

#if !defined(QUORVANE_HAVE_MPFR)
[[noreturn]] void no_mpfr() {
  Rcpp::stop("accuracy = \"correct\" needs the GNU MPFR library, which this installation of "
             "Quorvane was built without");
}
#endif

} // namespace
} // namespace quorvane

#endif
