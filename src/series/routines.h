// The routines of the series layer (R/series.R): each column of a matrix
// is the series of one point, c_0..c_n in rows, and every operation runs
// column by column on up to `threads` threads, each column on one thread,
// so that the bits are the same on any number of them.
//
// Included once, by registered_routines.cpp: an unnamed namespace, as in
// that file.
#ifndef QUORVANE_SERIES_ROUTINES_H
#define QUORVANE_SERIES_ROUTINES_H

#include "../config.h"

#include <Rcpp.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "../arithmetic/det_math.h"
#include "../platform/fp_environment.h"
#include "../platform/r_calls.h"
#include "../platform/thread_pool.h"
#include "constants.h"
#include "recurrences.h"

namespace quorvane {
namespace {

typedef series::double_arith D;

// The columns of a series matrix as R hands them on: doubles, n + 1 rows.
struct series_columns {
  const double *data;
  int rows;
  int cols;
};

series_columns series_of(SEXP S, const char *name) {
  if (TYPEOF(S) != REALSXP || !Rf_isMatrix(S) || Rf_nrows(S) < 1) {
    Rcpp::stop("%s must be a numeric matrix of coefficients, c_0 at least", name);
  }
  return series_columns{REAL(S), Rf_nrows(S), Rf_ncols(S)};
}

// column(c, step) for every column, on the threads; step(k), called by the
// recurrences after each coefficient with the number of terms it took,
// looks for an interrupt on the calling thread every 2^22 terms or so.
class interrupt_pace {
public:
  explicit interrupt_pace(bool looks) : looks_(looks) {}
  void operator()(int terms) {
    if (looks_ && (since_ += terms) >= (std::int64_t{1} << 22)) {
      r_calls::check_interrupt();
      since_ = 0;
    }
  }

private:
  bool looks_;
  std::int64_t since_ = 0;
};

template <class Column> void each_column(int cols, int threads, Column column) {
  interrupt_pace own(true), none(false);
  threads::pool::instance().run(cols, threads < 1 ? 1 : threads, [&](std::int64_t c, int slot) {
    column(static_cast<int>(c), slot == 0 ? own : none);
  });
}

SEXP new_series_matrix(int rows, int cols) {
  return r_calls::allocate_matrix(rows, cols);
}

// The series of f(S) for the elementary function `kind` (series/constants.h).
SEXP series_function(SEXP S_sexp, int kind, int threads) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const series_columns S = series_of(S_sexp, "S");
  if (kind < 0 || kind >= series::f_count) {
    Rcpp::stop("unknown series function %d", kind);
  }
  const int n = S.rows - 1;
  SEXP result = unprotect(new_series_matrix(S.rows, S.cols));
  double *out = REAL(result);
  const series::function_kind f = static_cast<series::function_kind>(kind);
  // the constant terms first, on this thread (MPFR's state is the caller's)
  std::vector<double> head(S.cols), second(S.cols);
  {
#if defined(QUORVANE_HAVE_MPFR)
    correct::gmp_memory::forget_failures();
    const correct::widest_exponent_range range;
#endif
    for (int c = 0; c < S.cols; ++c) {
      const double a0 = S.data[static_cast<std::ptrdiff_t>(c) * S.rows];
      switch (f) {
      case series::f_sin: head[c] = series::at_constant(series::f_sin, a0); second[c] = series::at_constant(series::f_cos, a0); break;
      case series::f_cos: head[c] = series::at_constant(series::f_cos, a0); second[c] = series::at_constant(series::f_sin, a0); break;
      case series::f_sinh: head[c] = series::at_constant(series::f_sinh, a0); second[c] = series::at_constant(series::f_cosh, a0); break;
      case series::f_cosh: head[c] = series::at_constant(series::f_cosh, a0); second[c] = series::at_constant(series::f_sinh, a0); break;
      case series::f_expm1: head[c] = series::at_constant(series::f_expm1, a0); second[c] = series::at_constant(series::f_exp, a0); break;
      default: head[c] = series::at_constant(f, a0); break;
      }
    }
  }
#if defined(QUORVANE_HAVE_MPFR)
  correct::gmp_memory::throw_if_failed();
#endif
  each_column(S.cols, threads, [&](int c, interrupt_pace &step) {
    const double *a = S.data + static_cast<std::ptrdiff_t>(c) * S.rows;
    double *b = out + static_cast<std::ptrdiff_t>(c) * S.rows;
    std::vector<double> other(S.rows), u(S.rows);
    switch (f) {
    case series::f_exp:
      series::exp_series<D>(a, head[c], b, n, std::ref(step));
      break;
    case series::f_expm1:
      series::expm1_series<D>(a, head[c], second[c], b, n, std::ref(step));
      break;
    case series::f_log:
      series::integrate_quotient<D>(a, a, head[c], b, n, std::ref(step));
      break;
    case series::f_log1p:
      u.assign(a, a + S.rows);
      u[0] = D::add(1.0, a[0]);
      series::integrate_quotient<D>(a, u.data(), head[c], b, n, std::ref(step));
      break;
    case series::f_sqrt:
      series::power_series<D>(a, 0.5, head[c], b, n, std::ref(step));
      break;
    case series::f_sin:
      series::sin_cos_series<D>(a, head[c], second[c], false, b, other.data(), n, std::ref(step));
      break;
    case series::f_cos:
      series::sin_cos_series<D>(a, second[c], head[c], false, other.data(), b, n, std::ref(step));
      break;
    case series::f_sinh:
      series::sin_cos_series<D>(a, head[c], second[c], true, b, other.data(), n, std::ref(step));
      break;
    case series::f_cosh:
      series::sin_cos_series<D>(a, second[c], head[c], true, other.data(), b, n, std::ref(step));
      break;
    case series::f_tan:
      series::tan_series<D>(a, head[c], false, b, n, std::ref(step));
      break;
    case series::f_tanh:
      series::tan_series<D>(a, head[c], true, b, n, std::ref(step));
      break;
    case series::f_atan: // u = 1 + a^2
      series::multiply<D>(a, a, u.data(), n, std::ref(step));
      u[0] = D::add(1.0, u[0]);
      series::integrate_quotient<D>(a, u.data(), head[c], b, n, std::ref(step));
      break;
    case series::f_asin:
    case series::f_acos: { // u = sqrt(1 - a^2); acos = pi/2 - asin
      series::multiply<D>(a, a, other.data(), n, std::ref(step));
      for (int k = 0; k <= n; ++k) {
        other[k] = -other[k];
      }
      other[0] = D::add(1.0, other[0]);
      series::power_series<D>(other.data(), 0.5, std::sqrt(other[0]), u.data(), n, std::ref(step));
      series::integrate_quotient<D>(a, u.data(), head[c], b, n, std::ref(step));
      if (f == series::f_acos) {
        for (int k = 1; k <= n; ++k) {
          b[k] = -b[k];
        }
      }
      break;
    }
    default:
      break;
    }
  });
  return result;
}

// S^p for a real p (a number per column, or one for all).
SEXP series_power(SEXP S_sexp, SEXP p_sexp, int threads) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const series_columns S = series_of(S_sexp, "S");
  if (TYPEOF(p_sexp) != REALSXP || (Rf_xlength(p_sexp) != 1 && Rf_xlength(p_sexp) != S.cols)) {
    Rcpp::stop("p must be one number or one a column");
  }
  const double *p = REAL(p_sexp);
  const bool each = Rf_xlength(p_sexp) != 1;
  SEXP result = unprotect(new_series_matrix(S.rows, S.cols));
  double *out = REAL(result);
  std::vector<double> head(S.cols);
  {
#if defined(QUORVANE_HAVE_MPFR)
    correct::gmp_memory::forget_failures();
    const correct::widest_exponent_range range;
#endif
    for (int c = 0; c < S.cols; ++c) {
      head[c] = series::power_at_constant(S.data[static_cast<std::ptrdiff_t>(c) * S.rows], p[each ? c : 0]);
    }
  }
#if defined(QUORVANE_HAVE_MPFR)
  correct::gmp_memory::throw_if_failed();
#endif
  each_column(S.cols, threads, [&](int c, interrupt_pace &step) {
    series::power_series<D>(S.data + static_cast<std::ptrdiff_t>(c) * S.rows, p[each ? c : 0], head[c],
                            out + static_cast<std::ptrdiff_t>(c) * S.rows, S.rows - 1, std::ref(step));
  });
  return result;
}

// A * B (op 0), A / B (op 1), F(G) (op 2): columns pair up, or one column
// serves all.
SEXP series_binary(SEXP A_sexp, SEXP B_sexp, int op, int threads) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const series_columns A = series_of(A_sexp, "A"), B = series_of(B_sexp, "B");
  if (A.rows != B.rows || (A.cols != B.cols && A.cols != 1 && B.cols != 1)) {
    Rcpp::stop("the series must have the same order and points");
  }
  const int cols = A.cols > B.cols ? A.cols : B.cols;
  SEXP result = unprotect(new_series_matrix(A.rows, cols));
  double *out = REAL(result);
  const int n = A.rows - 1;
  each_column(cols, threads, [&](int c, interrupt_pace &step) {
    const double *a = A.data + static_cast<std::ptrdiff_t>(A.cols == 1 ? 0 : c) * A.rows;
    const double *b = B.data + static_cast<std::ptrdiff_t>(B.cols == 1 ? 0 : c) * B.rows;
    double *o = out + static_cast<std::ptrdiff_t>(c) * A.rows;
    switch (op) {
    case 0: series::multiply<D>(a, b, o, n, std::ref(step)); break;
    case 1: series::divide<D>(a, b, o, n, std::ref(step)); break;
    default: series::compose_series<D>(a, b, o, n, std::ref(step)); break;
    }
  });
  return result;
}

// The series of the inverse of each column of G at its constant term, with
// constant term `at` (one a column).
SEXP series_revert(SEXP G_sexp, SEXP at_sexp, int threads) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const series_columns G = series_of(G_sexp, "G");
  if (TYPEOF(at_sexp) != REALSXP || Rf_xlength(at_sexp) != G.cols) {
    Rcpp::stop("at must have one number a column");
  }
  const double *at = REAL(at_sexp);
  SEXP result = unprotect(new_series_matrix(G.rows, G.cols));
  double *out = REAL(result);
  each_column(G.cols, threads, [&](int c, interrupt_pace &step) {
    series::revert_series<D>(G.data + static_cast<std::ptrdiff_t>(c) * G.rows, at[c],
                             out + static_cast<std::ptrdiff_t>(c) * G.rows, G.rows - 1, std::ref(step));
  });
  return result;
}

// The coefficients c_j = C_j 2^(-e j) of series stored in the variable
// u = h / 2^e (e one a column), times j! for the derivatives, as doubles or,
// with log, as log |value| with the signs in "sign": every value formed as a
// mantissa and an exponent of its own (j! a product at a time, each
// rounded), rounded to a double once.
SEXP series_values(SEXP S_sexp, SEXP e_sexp, bool derivatives, bool log) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const series_columns S = series_of(S_sexp, "S");
  if (TYPEOF(e_sexp) != REALSXP || Rf_xlength(e_sexp) != S.cols) {
    Rcpp::stop("e must have one number a column");
  }
  const double *e = REAL(e_sexp);
  SEXP result = unprotect(new_series_matrix(S.rows, S.cols));
  SEXP sign = log ? unprotect(new_series_matrix(S.rows, S.cols)) : R_NilValue;
  double *out = REAL(result);
  // j! as m 2^x, m in [1, 2)
  std::vector<double> fm(S.rows);
  std::vector<long long> fx(S.rows);
  double m = 1.0;
  long long x = 0;
  for (int j = 0; j < S.rows; ++j) {
    if (j > 1) {
      int k;
      m = std::frexp(D::mul(m, static_cast<double>(j)), &k); // in [1/2, 1)
      m = D::mul(m, 2.0);
      x += k - 1;
    }
    fm[j] = m;
    fx[j] = x;
  }
  for (int c = 0; c < S.cols; ++c) {
    for (int j = 0; j < S.rows; ++j) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(c) * S.rows + j;
      const double v = S.data[at];
      int k = 0;
      double mv = std::frexp(v, &k); // v = mv 2^k, |mv| in [1/2, 1), or v itself
      long long ex = static_cast<long long>(k) - static_cast<long long>(e[c]) * j;
      if (derivatives) {
        mv = D::mul(mv, fm[j]);
        ex += fx[j];
      }
      if (!std::isfinite(v) || v == 0) {
        if (log) {
          out[at] = std::isnan(v) ? v : (v == 0 ? -HUGE_VAL : HUGE_VAL);
          REAL(sign)[at] = std::isnan(v) ? v : (v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0);
        } else {
          out[at] = v == 0 ? 0.0 : v;
        }
        continue;
      }
      if (log) {
        out[at] = det::log_scaled(std::fabs(mv), ex);
        REAL(sign)[at] = mv > 0 ? 1.0 : -1.0;
      } else {
        const long long clamped = ex > 4000 ? 4000 : ex < -4000 ? -4000 : ex;
        out[at] = std::ldexp(mv, static_cast<int>(clamped));
      }
    }
  }
  if (log) {
    r_calls::set_attribute(result, "sign", sign);
  }
  return result;
}

} // namespace
} // namespace quorvane

#endif
