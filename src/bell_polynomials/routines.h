// bellPolynomials()'s routines: the matrix of partial Bell polynomials in
// doubles (with the trace), correctly rounded, and on the log scale.
//
// Included once, by registered_routines.cpp, whose registered functions
// call these: an unnamed namespace, as in that file.
#ifndef QUORVANE_BELL_POLYNOMIALS_ROUTINES_H
#define QUORVANE_BELL_POLYNOMIALS_ROUTINES_H

#include "../config.h"
#include "../correct/correct_rounding.h"
#include "../log_scale/log_scale.h"
#include "../platform/arguments.h"
#include "../platform/fp_environment.h"
#include "../platform/huge_pages.h"
#include "recurrence.h"

#include <Rcpp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace {
SEXP bell_matrix(SEXP x_sexp, int verbose, int threads = 1) {
  const standard_fp_environment fp_environment; // until the call ends, however
  r_calls::unprotect_on_exit unprotect;
  SEXP x = numeric_input(x_sexp, unprotect);
  const int n = static_cast<int>(Rf_xlength(x));
  precompute_combinations();
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, n + 1));
  double *B = REAL(result);
  ask_for_huge_pages(B, static_cast<std::size_t>(n + 1) * (n + 1));
  if (verbose > 0) {
    std::memset(B, 0, sizeof(double) * (n + 1) * (n + 1)); // all bits zero: +0.0
    B[0] = 1.0;
    fill_traced(r_calls::data(x), B, n);
  } else {
    interrupt_clock clock;
    fill_bell(r_calls::data(x), B, n, clock, threads);
  }
  return result;
}

// The matrix with every entry correctly rounded (correct_rounding.h).
SEXP bell_matrix_correct(SEXP x_sexp, int threads) {
#if defined(QUORVANE_HAVE_MPFR)
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  SEXP x = numeric_input(x_sexp, unprotect);
  const int n = static_cast<int>(Rf_xlength(x));
  correct::gmp_memory::forget_failures();
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, n + 1));
  double *B = REAL(result);
  ask_for_huge_pages(B, static_cast<std::size_t>(n + 1) * (n + 1));
  std::memset(B, 0, sizeof(double) * (n + 1) * (n + 1)); // all bits zero: +0.0
  B[0] = 1.0;
  const std::unique_ptr<progress::bar> bar = bar_if(n >= 150, "Rounding every entry");
  fill_correct(r_calls::data(x), B, n, threads < 1 ? 1 : threads, progress::meter(bar.get()));
  correct::gmp_memory::throw_if_failed();
  return result;
#else
  (void)x_sexp, (void)threads;
  Rcpp::stop("accuracy = \"correct\" needs the GNU MPFR library, which this installation of "
             "Quorvane was built without");
#endif
}

SEXP bell_matrix_log(SEXP L, SEXP sign, int threads) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const int n = static_cast<int>(Rf_xlength(L));
  const std::vector<log_scale::scaled> x = scaled_input(L, sign, n, 1, "x", max_length);
  const std::size_t size = static_cast<std::size_t>(n + 1) * (n + 1);
  // every entry is written, by the threads where there are several
  const std::unique_ptr<double[]> M(new double[size]), E(new double[size]);
  ask_for_huge_pages(M.get(), size);
  ask_for_huge_pages(E.get(), size);
  log_result result(n + 1, n + 1, -1, unprotect);
  interrupt_clock clock;
  threads = threads < 1 ? 1 : threads;
  log_scale::fill_scaled(x.data(), n, M.get(), E.get(), [&](std::int64_t terms) { clock.add(terms); }, threads);
  result.put_bell(0, M.get(), E.get(), n, threads);
  return result.done();
}

} // namespace
} // namespace quorvane

#endif
