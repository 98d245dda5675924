// completeBell()'s and ordinaryBell()'s routines, and the correctly rounded
// moments and cumulants, which are complete Bell polynomials.
//
// Included once, by registered_routines.cpp, whose registered functions
// call these: an unnamed namespace, as in that file.
#ifndef QUORVANE_COMPLETE_AND_ORDINARY_ROUTINES_H
#define QUORVANE_COMPLETE_AND_ORDINARY_ROUTINES_H

#include "../config.h"
#include "../correct/exact_series.h"
#include "../log_scale/log_scale.h"
#include "../platform/arguments.h"
#include "../platform/fp_environment.h"
#include "ordinary_bell.h"

#include <Rcpp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace {
// Moments from cumulants or cumulants from moments, or (for the moments)
// the complete Bell polynomials, each the double nearest to its exact value.
SEXP complete_bell_correct(SEXP a_sexp, bool cumulants) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const int n = static_cast<int>(Rf_xlength(a_sexp));
  const double *a = columns(a_sexp, n, 1, cumulants ? "m" : "x");
#if defined(QUORVANE_HAVE_MPFR)
  correct::gmp_memory::forget_failures();
  SEXP result = unprotect(r_calls::allocate_matrix(n, 1));
  const std::unique_ptr<progress::bar> bar = bar_if(n >= 400, "Summing exactly");
  exact::complete_bell(a, n, cumulants, REAL(result), progress::meter(bar.get()));
  correct::gmp_memory::throw_if_failed();
  r_calls::set_attribute(result, "dim", R_NilValue);
  return result;
#else
  (void)a;
  (void)cumulants;
  no_mpfr();
#endif
}

// The ordinary Bell polynomials of x, each the double nearest to its exact
// value.
SEXP ordinary_bell_correct(SEXP x_sexp) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const int n = static_cast<int>(Rf_xlength(x_sexp));
  const double *x = columns(x_sexp, n, 1, "x");
#if defined(QUORVANE_HAVE_MPFR)
  correct::gmp_memory::forget_failures();
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, n + 1));
  const std::unique_ptr<progress::bar> bar = bar_if(n >= 100, "Summing exactly");
  exact::ordinary_bell(x, n, REAL(result), progress::meter(bar.get()));
  correct::gmp_memory::throw_if_failed();
  return result;
#else
  (void)x;
  no_mpfr();
#endif
}

// The ordinary Bell polynomials of x, in doubles.
SEXP ordinary_bell(SEXP x_sexp) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const int n = static_cast<int>(Rf_xlength(x_sexp));
  const double *x = columns(x_sexp, n, 1, "x");
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, n + 1));
  interrupt_clock clock;
  fill_ordinary(x, n, REAL(result), [&](std::int64_t terms) { clock.add(terms); });
  return result;
}

// The same on the log scale.
SEXP ordinary_bell_log(SEXP L, SEXP sign) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const int n = static_cast<int>(Rf_xlength(L));
  const std::vector<log_scale::scaled> x = scaled_input(L, sign, n, 1, "x", max_length);
  const std::size_t size = static_cast<std::size_t>(n + 1) * (n + 1);
  std::vector<double> M(size), E(size);
  log_result result(n + 1, n + 1, -1, unprotect);
  interrupt_clock clock;
  fill_ordinary_scaled(x.data(), n, M.data(), E.data(), [&](std::int64_t terms) { clock.add(terms); });
  result.put(0, M.data(), E.data(), size);
  return result.done();
}

} // namespace
} // namespace quorvane

#endif
