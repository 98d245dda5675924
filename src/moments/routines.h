// momentsFromCumulants()'s and cumulantsFromMoments()'s routines in doubles
// and on the log scale (the correctly rounded ones are completeBell()'s).
//
// Included once, by registered_routines.cpp, whose registered functions
// call these: an unnamed namespace, as in that file.
#ifndef QUORVANE_MOMENTS_ROUTINES_H
#define QUORVANE_MOMENTS_ROUTINES_H

#include "../log_scale/log_scale.h"
#include "../platform/arguments.h"
#include "../platform/fp_environment.h"
#include "moments.h"

#include <Rcpp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace {
// Moments from cumulants (cumulants = false) or cumulants from moments on
// the log scale, by the recurrence of the R functions,
//   m_i = sum_{j=1}^{i} C(i - 1, j - 1) kappa_j m_{i-j},   m_0 = 1,
// in scaled numbers: for the moments the terms j = 1..i, for the cumulants
// m_i and then the terms j = 1..i - 1 negated, each sum one scaled dot
// product.
SEXP moments_log(SEXP L, SEXP sign, bool cumulants) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const int n = static_cast<int>(Rf_xlength(L));
  const std::vector<log_scale::scaled> given =
      scaled_input(L, sign, n, 1, cumulants ? "m" : "kappa", max_length);
  std::vector<double> kappa_m(n + 1), kappa_e(n + 1), m_m(n + 1), m_e(n + 1);
  m_m[0] = 1.0; // m_0 = 1, read from index i - j
  m_e[0] = 0.0;
  std::vector<double> coef(n + 1), wm(n + 1), we(n + 1), bm(n + 1), be(n + 1);
  coefficient_rows rows(n > 0 ? n - 1 : 0, false);
  for (int i = 1; i <= n; ++i) {
    rows.next_as_doubles(i - 1, coef.data());
    const log_scale::scaled known = given[i - 1]; // kappa_i or m_i
    int count = 0;
    if (cumulants) {
      wm[0] = known.m;
      we[0] = known.e;
      bm[0] = 1.0;
      be[0] = 0.0;
      count = 1;
    } else {
      kappa_m[i] = known.m;
      kappa_e[i] = known.e;
    }
    for (int j = 1; j <= (cumulants ? i - 1 : i); ++j, ++count) {
      const log_scale::scaled w = log_scale::times(log_scale::normalised(coef[j - 1]), {kappa_m[j], kappa_e[j]});
      wm[count] = cumulants ? -w.m : w.m;
      we[count] = w.e;
      bm[count] = m_m[i - j];
      be[count] = m_e[i - j];
    }
    const log_scale::scaled sum = log_scale::dot(count, wm.data(), we.data(), 1, bm.data(), be.data(), 1);
    if (cumulants) {
      kappa_m[i] = sum.m;
      kappa_e[i] = sum.e;
      m_m[i] = known.m;
      m_e[i] = known.e;
    } else {
      m_m[i] = sum.m;
      m_e[i] = sum.e;
    }
  }
  log_result result(n, 1, -1, unprotect);
  const std::vector<double> &om = cumulants ? kappa_m : m_m, &oe = cumulants ? kappa_e : m_e;
  result.put(0, om.data() + 1, oe.data() + 1, n);
  return result.done();
}

// Moments from cumulants or cumulants from moments, in doubles.
SEXP moments_of(SEXP a_sexp, bool cumulants) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const int n = static_cast<int>(Rf_xlength(a_sexp));
  const double *a = columns(a_sexp, n, 1, cumulants ? "m" : "kappa");
  precompute_combinations();
  SEXP result = unprotect(r_calls::allocate_matrix(n, 1));
  moments::convert(a, n, cumulants, REAL(result));
  r_calls::set_attribute(result, "dim", R_NilValue);
  return result;
}

} // namespace
} // namespace quorvane

#endif
