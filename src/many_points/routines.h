// bellArray()'s and faaDiBruno()'s routines: many inputs at once and Faa di
// Bruno's sums, in doubles, on the log scale and correctly rounded.
//
// Included once, by registered_routines.cpp, whose registered functions
// call these: an unnamed namespace, as in that file.
#ifndef QUORVANE_MANY_POINTS_ROUTINES_H
#define QUORVANE_MANY_POINTS_ROUTINES_H

#include "../config.h"
#include "../correct/exact_series.h"
#include "../log_scale/log_scale.h"
#include "../platform/arguments.h"
#include "../platform/fp_environment.h"
#include "many_points.h"

#include <Rcpp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace {
SEXP bell_array(SEXP X, int n, int m, int threads) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const double *x = columns(X, n, m, "X");
  precompute_combinations();
  SEXP result = unprotect(r_calls::allocate_array(n + 1, n + 1, m));
  interrupt_clock clock;
  fill_many(x, n, m, REAL(result), clock, threads);
  return result;
}

SEXP faa_di_bruno_sums(SEXP F, SEXP G, int n, int m, int m_G, int threads) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  if (m_G != m && m_G != 1) {
    Rcpp::stop("G must have 1 or %d columns, not %d", m, m_G);
  }
  const double *g = columns(G, n, m_G, "G");
  const double *f = columns(F, n + 1, m, "F", max_length + 1);
  precompute_combinations();
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, m));
  interrupt_clock clock;
  if (m_G == m) {
    faa_di_bruno(f, g, n, m, REAL(result), clock, threads);
  } else {
    faa_di_bruno_one_inner(f, g, n, m, REAL(result), clock, threads);
  }
  return result;
}

SEXP bell_array_log(SEXP L, SEXP sign, int n, int m) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const std::vector<log_scale::scaled> x = scaled_input(L, sign, n, m, "X", max_length);
  const std::size_t size = static_cast<std::size_t>(n + 1) * (n + 1);
  std::vector<double> M(size), E(size);
  log_result result(n + 1, n + 1, m, unprotect);
  interrupt_clock clock;
  for (int p = 0; p < m; ++p) {
    log_scale::fill_scaled(x.data() + static_cast<std::size_t>(n) * p, n, M.data(), E.data(),
                           [&](std::int64_t terms) { clock.add(terms); });
    result.put_bell(size * p, M.data(), E.data(), n);
  }
  return result.done();
}

// Faa di Bruno's sums on the log scale: H(i, p) = sum_k F(k, p) B_{i,k}(G(., p))
// as scaled dot products, k ascending.  A G of one column serves every
// column of F: its matrix is computed once.
SEXP faa_di_bruno_log(SEXP LF, SEXP sign_F, SEXP LG, SEXP sign_G, int n, int m, int m_G) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const std::ptrdiff_t ld = n + 1;
  const std::vector<log_scale::scaled> g = scaled_input(LG, sign_G, n, m_G, "G", max_length);
  const std::vector<log_scale::scaled> f = scaled_input(LF, sign_F, n + 1, m, "F", max_length + 1);
  std::vector<double> M(static_cast<std::size_t>(ld) * ld), E(M.size());
  std::vector<double> fm(ld), fe(ld), hm(ld), he(ld);
  log_result result(n + 1, m, -1, unprotect);
  interrupt_clock clock;
  for (int p = 0; p < m; ++p) {
    if (p < m_G) {
      log_scale::fill_scaled(g.data() + static_cast<std::size_t>(n) * p, n, M.data(), E.data(),
                             [&](std::int64_t terms) { clock.add(terms); });
    }
    for (std::ptrdiff_t k = 0; k < ld; ++k) {
      fm[k] = f[ld * p + k].m;
      fe[k] = f[ld * p + k].e;
    }
    for (std::ptrdiff_t i = 0; i < ld; ++i) {
      const log_scale::scaled h =
          log_scale::dot(static_cast<int>(i + 1), fm.data(), fe.data(), 1, M.data() + i, E.data() + i, ld);
      hm[i] = h.m;
      he[i] = h.e;
    }
    result.put(static_cast<std::size_t>(ld) * p, hm.data(), he.data(), ld);
  }
  return result.done();
}

// Faa di Bruno's sums of the columns of F and G (a G of one column for
// every column of F), each the double nearest to its exact value.
SEXP faa_di_bruno_correct(SEXP F, SEXP G, int n, int m, int m_G) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const double *f = columns(F, n + 1, m, "F", max_length + 1);
  const double *g = columns(G, n, m_G, "G");
  if (m_G != m && m_G != 1) {
    Rcpp::stop("G must have %d columns or 1, not %d", m, m_G);
  }
#if defined(QUORVANE_HAVE_MPFR)
  correct::gmp_memory::forget_failures();
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, m));
  // about 33 ms a column of 100 rows, growing as n^4
  const double seconds = 0.033 * m * std::pow(n / 100.0, 4);
  const std::unique_ptr<progress::bar> bar = bar_if(seconds > 0.5, "Summing exactly");
  const progress::meter all(bar.get());
  for (int p = 0; p < m; ++p) {
    const std::ptrdiff_t column = m_G == 1 ? 0 : p;
    exact::faa_di_bruno(f + static_cast<std::ptrdiff_t>(n + 1) * p, g + static_cast<std::ptrdiff_t>(n) * column, n,
                        REAL(result) + static_cast<std::ptrdiff_t>(n + 1) * p,
                        all.part(static_cast<double>(p) / m, 1.0 / m));
    correct::gmp_memory::throw_if_failed();
  }
  return result;
#else
  (void)f;
  (void)g;
  no_mpfr();
#endif
}

} // namespace
} // namespace quorvane

#endif
