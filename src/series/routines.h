// The routines of the series layer (R/series.R): each column of a matrix
// is the series of one point, c_0..c_n in rows, and every operation runs
// column by column on up to `threads` threads, each column on one thread,
// so that the bits are the same on any number of them.
//
// A series comes in one of two forms: a matrix of doubles, or, where its
// coefficients leave the range of doubles, a list of two matrices, the
// mantissas M and the exponents E of the numbers M 2^E (series/
// scaled_arith.h).  Each routine takes either and gives the form of its
// first argument; the recurrences are the same code for both.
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
#include "../log_scale/log_scale.h"
#include "../platform/fp_environment.h"
#include "../platform/r_calls.h"
#include "../platform/thread_pool.h"
#include "constants.h"
#include "recurrences.h"
#include "scaled_arith.h"

namespace quorvane {
namespace {

typedef series::double_arith D;
typedef series::scaled_arith S;
typedef log_scale::scaled scaled;

// A series argument as R hands it on: the mantissas (or the doubles) and,
// for scaled numbers, the exponents.
struct series_arg {
  const double *m;
  const double *e; // nullptr for doubles
  int rows;
  int cols;
  bool is_scaled() const { return e != nullptr; }
  double at(int c, int j) const { return m[static_cast<std::ptrdiff_t>(c) * rows + j]; }
  scaled scaled_at(int c, int j) const {
    const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(c) * rows + j;
    const scaled s = log_scale::normalised(m[k]);
    if (e == nullptr || s.e == log_scale::zero_exponent || s.e == log_scale::special_exponent) {
      return s;
    }
    return {s.m, s.e + e[k]};
  }
};

void check_matrix(SEXP x, const char *name) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x) || Rf_nrows(x) < 1) {
    Rcpp::stop("%s must be a numeric matrix of coefficients, c_0 at least", name);
  }
}

series_arg series_of(SEXP x, const char *name) {
  if (TYPEOF(x) == VECSXP) {
    if (Rf_xlength(x) != 2) {
      Rcpp::stop("%s must be a matrix, or a list of mantissas and exponents", name);
    }
    SEXP M = VECTOR_ELT(x, 0), E = VECTOR_ELT(x, 1);
    check_matrix(M, name);
    check_matrix(E, name);
    if (Rf_nrows(M) != Rf_nrows(E) || Rf_ncols(M) != Rf_ncols(E)) {
      Rcpp::stop("%s's mantissas and exponents must have the same shape", name);
    }
    return series_arg{REAL(M), REAL(E), Rf_nrows(M), Rf_ncols(M)};
  }
  check_matrix(x, name);
  return series_arg{REAL(x), nullptr, Rf_nrows(x), Rf_ncols(x)};
}

// The result: a matrix of doubles, or mantissas and exponents.
class series_result {
public:
  series_result(int rows, int cols, bool scaled_numbers, r_calls::unprotect_on_exit &unprotect)
      : rows_(rows), value_(R_NilValue) {
    SEXP m = unprotect(r_calls::allocate_matrix(rows, cols));
    m_ = REAL(m);
    if (!scaled_numbers) {
      value_ = m;
      return;
    }
    SEXP e = unprotect(r_calls::allocate_matrix(rows, cols));
    e_ = REAL(e);
    value_ = unprotect(r_calls::allocate_list(2));
    SET_VECTOR_ELT(value_, 0, m);
    SET_VECTOR_ELT(value_, 1, e);
  }
  double *column(int c) { return m_ + static_cast<std::ptrdiff_t>(c) * rows_; }
  void store(int c, const std::vector<scaled> &v) {
    for (int j = 0; j < rows_; ++j) {
      const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(c) * rows_ + j;
      const bool plain = v[j].e == log_scale::zero_exponent || v[j].e == log_scale::special_exponent;
      m_[k] = v[j].m;
      e_[k] = plain ? 0.0 : v[j].e;
    }
  }
  SEXP value() const { return value_; }

private:
  int rows_;
  double *m_;
  double *e_ = nullptr;
  SEXP value_;
};

// column(c, step) for every column, on the threads; step(terms), called by
// the recurrences after each coefficient with the number of terms it took,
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

// A column as numbers of type A.
template <class A> std::vector<typename A::number> load(const series_arg &x, int c, int rows);
template <> std::vector<double> load<D>(const series_arg &x, int c, int rows) {
  return std::vector<double>(x.m + static_cast<std::ptrdiff_t>(c) * x.rows,
                             x.m + static_cast<std::ptrdiff_t>(c) * x.rows + rows);
}
template <> std::vector<scaled> load<S>(const series_arg &x, int c, int rows) {
  std::vector<scaled> v(rows);
  for (int j = 0; j < rows; ++j) {
    v[j] = x.scaled_at(c, j);
  }
  return v;
}

template <class A> void store(series_result &out, int c, const std::vector<typename A::number> &v, int rows);
template <> void store<D>(series_result &out, int c, const std::vector<double> &v, int rows) {
  std::copy(v.begin(), v.begin() + rows, out.column(c));
}
template <> void store<S>(series_result &out, int c, const std::vector<scaled> &v, int) { out.store(c, v); }

// The value of a scaled number as a double (an infinity or a zero beyond).
double value_of(scaled s) {
  if (s.e == log_scale::special_exponent || s.e == log_scale::zero_exponent) {
    return s.m;
  }
  const double e = s.e > 2000 ? 2000 : s.e < -2000 ? -2000 : s.e;
  return std::ldexp(s.m, static_cast<int>(e));
}

// The constant terms of an elementary function's series, and the second
// function some need (cos for sin, exp for expm1), as numbers of type A:
// exp and log past the doubles through the log scale where the numbers are
// scaled; the others at the constant term's value.
struct heads {
  scaled first, second;
};

heads heads_of(series::function_kind f, scaled a0) {
  const double v = value_of(a0);
  auto plain = [](double x) { return log_scale::normalised(x); };
  switch (f) {
  case series::f_exp:
    return {log_scale::from_log(v, 1.0), {}};
  case series::f_log:
    if (a0.m > 0 && a0.e != log_scale::special_exponent && a0.e != log_scale::zero_exponent) {
      return {plain(det::log_scaled(a0.m, static_cast<long long>(a0.e))), {}};
    }
    return {plain(series::at_constant(f, v)), {}};
  case series::f_sqrt:
    if (a0.m > 0 && a0.e != log_scale::special_exponent && a0.e != log_scale::zero_exponent) {
      const bool odd = std::fmod(a0.e, 2.0) != 0;
      const double r = std::sqrt(odd ? ieee::product(a0.m, 2.0) : a0.m);
      const scaled s = log_scale::normalised(r);
      const long long half = static_cast<long long>(odd ? a0.e - 1 : a0.e) / 2; // exact, in integers
      return {{s.m, s.e + static_cast<double>(half)}, {}};
    }
    return {plain(std::sqrt(v)), {}};
  case series::f_sin: return {plain(series::at_constant(f, v)), plain(series::at_constant(series::f_cos, v))};
  case series::f_cos: return {plain(series::at_constant(f, v)), plain(series::at_constant(series::f_sin, v))};
  case series::f_sinh: return {plain(series::at_constant(f, v)), plain(series::at_constant(series::f_cosh, v))};
  case series::f_cosh: return {plain(series::at_constant(f, v)), plain(series::at_constant(series::f_sinh, v))};
  case series::f_expm1: return {plain(series::at_constant(f, v)), log_scale::from_log(v, 1.0)};
  default: return {plain(series::at_constant(f, v)), {}};
  }
}

scaled to_scaled(double v) { return log_scale::normalised(v); }
scaled to_scaled(scaled s) { return s; }

template <class A> typename A::number as_number(scaled s);
template <> double as_number<D>(scaled s) { return value_of(s); }
template <> scaled as_number<S>(scaled s) { return s; }

// b = f(a) to order n, with the constant terms given.
template <class A, class Step>
void elementary(series::function_kind f, const typename A::number *a, typename A::number head,
                typename A::number second, typename A::number *b, int n, Step step) {
  typedef typename A::number N;
  std::vector<N> other(static_cast<std::size_t>(n) + 1), u(static_cast<std::size_t>(n) + 1);
  switch (f) {
  case series::f_exp: series::exp_series<A>(a, head, b, n, step); break;
  case series::f_expm1: series::expm1_series<A>(a, head, second, b, n, step); break;
  case series::f_log: series::integrate_quotient<A>(a, a, head, b, n, step); break;
  case series::f_log1p:
    u.assign(a, a + n + 1);
    u[0] = A::add(A::one(), a[0]);
    series::integrate_quotient<A>(a, u.data(), head, b, n, step);
    break;
  case series::f_sqrt: series::power_series<A>(a, A::of_double(0.5), head, b, n, step); break;
  case series::f_sin: series::sin_cos_series<A>(a, head, second, false, b, other.data(), n, step); break;
  case series::f_cos: series::sin_cos_series<A>(a, second, head, false, other.data(), b, n, step); break;
  case series::f_sinh: series::sin_cos_series<A>(a, head, second, true, b, other.data(), n, step); break;
  case series::f_cosh: series::sin_cos_series<A>(a, second, head, true, other.data(), b, n, step); break;
  case series::f_tan: series::tan_series<A>(a, head, false, b, n, step); break;
  case series::f_tanh: series::tan_series<A>(a, head, true, b, n, step); break;
  case series::f_atan: // u = 1 + a^2
    series::multiply<A>(a, a, u.data(), n, step);
    u[0] = A::add(A::one(), u[0]);
    series::integrate_quotient<A>(a, u.data(), head, b, n, step);
    break;
  case series::f_asin:
  case series::f_acos: { // u = sqrt(1 - a^2); acos = pi/2 - asin
    series::multiply<A>(a, a, other.data(), n, step);
    for (int k = 0; k <= n; ++k) {
      other[k] = A::neg(other[k]);
    }
    other[0] = A::add(A::one(), other[0]);
    series::power_series<A>(other.data(), A::of_double(0.5), as_number<A>(heads_of(series::f_sqrt, to_scaled(other[0])).first),
                            u.data(), n, step);
    series::integrate_quotient<A>(a, u.data(), head, b, n, step);
    if (f == series::f_acos) {
      for (int k = 1; k <= n; ++k) {
        b[k] = A::neg(b[k]);
      }
    }
    break;
  }
  default:
    break;
  }
}

// fill() on the calling thread (MPFR's state is its), with MPFR's exponent
// range and GMP's guarded allocator for the constant terms it computes, and
// an allocation of GMP's that failed refused after.
template <class Fill> void on_constant_terms(Fill fill) {
#if defined(QUORVANE_HAVE_MPFR)
  correct::gmp_memory::forget_failures();
  {
    const correct::widest_exponent_range range;
    fill();
  }
  correct::gmp_memory::throw_if_failed();
#else
  fill();
#endif
}

// The heads for every column.
std::vector<heads> all_heads(const series_arg &x, series::function_kind f) {
  std::vector<heads> h(x.cols);
  on_constant_terms([&] {
    for (int c = 0; c < x.cols; ++c) {
      h[c] = heads_of(f, x.scaled_at(c, 0));
    }
  });
  return h;
}

template <class A> SEXP function_of(const series_arg &x, series::function_kind f, int threads) {
  r_calls::unprotect_on_exit unprotect;
  const std::vector<heads> h = all_heads(x, f);
  series_result out(x.rows, x.cols, x.is_scaled(), unprotect);
  each_column(x.cols, threads, [&](int c, interrupt_pace &step) {
    const std::vector<typename A::number> a = load<A>(x, c, x.rows);
    std::vector<typename A::number> b(x.rows);
    elementary<A>(f, a.data(), as_number<A>(h[c].first), as_number<A>(h[c].second), b.data(), x.rows - 1,
                  std::ref(step));
    store<A>(out, c, b, x.rows);
  });
  return out.value();
}

// The series of f(X) for the elementary function `kind` (series/constants.h).
SEXP series_function(SEXP X, int kind, int threads) {
  const standard_fp_environment fp_environment;
  const series_arg x = series_of(X, "X");
  if (kind < 0 || kind >= series::f_count) {
    Rcpp::stop("unknown series function %d", kind);
  }
  const series::function_kind f = static_cast<series::function_kind>(kind);
  return x.is_scaled() ? function_of<S>(x, f, threads) : function_of<D>(x, f, threads);
}

// x^p for a real p: MPFR's, or the package's exp and log past the doubles.
scaled power_head(scaled a0, double p) {
  const double v = value_of(a0);
  const scaled direct = log_scale::normalised(series::power_at_constant(v, p));
  const bool in_range = a0.e > -1000 && a0.e < 1000 && direct.e != log_scale::special_exponent &&
                        direct.e != log_scale::zero_exponent;
  if (in_range || a0.m <= 0 || a0.e == log_scale::special_exponent || a0.e == log_scale::zero_exponent) {
    return direct;
  }
  return log_scale::from_log(ieee::product(p, det::log_scaled(a0.m, static_cast<long long>(a0.e))), 1.0);
}

template <class A> SEXP power_of(const series_arg &x, const double *p, bool each, int threads) {
  r_calls::unprotect_on_exit unprotect;
  std::vector<scaled> head(x.cols);
  on_constant_terms([&] {
    for (int c = 0; c < x.cols; ++c) {
      head[c] = power_head(x.scaled_at(c, 0), p[each ? c : 0]);
    }
  });
  series_result out(x.rows, x.cols, x.is_scaled(), unprotect);
  each_column(x.cols, threads, [&](int c, interrupt_pace &step) {
    const std::vector<typename A::number> a = load<A>(x, c, x.rows);
    std::vector<typename A::number> b(x.rows);
    series::power_series<A>(a.data(), A::of_double(p[each ? c : 0]), as_number<A>(head[c]), b.data(), x.rows - 1,
                            std::ref(step));
    store<A>(out, c, b, x.rows);
  });
  return out.value();
}

// X^p for a real p (a number per column, or one for all).
SEXP series_power(SEXP X, SEXP p_sexp, int threads) {
  const standard_fp_environment fp_environment;
  const series_arg x = series_of(X, "X");
  if (TYPEOF(p_sexp) != REALSXP || (Rf_xlength(p_sexp) != 1 && Rf_xlength(p_sexp) != x.cols)) {
    Rcpp::stop("p must be one number or one a column");
  }
  const bool each = Rf_xlength(p_sexp) != 1;
  return x.is_scaled() ? power_of<S>(x, REAL(p_sexp), each, threads) : power_of<D>(x, REAL(p_sexp), each, threads);
}

template <class A> SEXP binary_of(const series_arg &a, const series_arg &b, int op, int threads) {
  r_calls::unprotect_on_exit unprotect;
  const int cols = a.cols > b.cols ? a.cols : b.cols;
  const int rows = a.rows;
  series_result out(rows, cols, a.is_scaled(), unprotect);
  each_column(cols, threads, [&](int c, interrupt_pace &step) {
    typedef typename A::number N;
    const std::vector<N> x = load<A>(a, a.cols == 1 ? 0 : c, rows), y = load<A>(b, b.cols == 1 ? 0 : c, rows);
    std::vector<N> o(rows);
    const int n = rows - 1;
    switch (op) {
    case 0: series::multiply<A>(x.data(), y.data(), o.data(), n, std::ref(step)); break;
    case 1: series::divide<A>(x.data(), y.data(), o.data(), n, std::ref(step)); break;
    case 2: series::compose_series<A>(x.data(), y.data(), o.data(), n, std::ref(step)); break;
    case 3: // x + y
    case 4: // x - y
      for (int k = 0; k <= n; ++k) {
        o[k] = op == 3 ? A::add(x[k], y[k]) : A::sub(x[k], y[k]);
      }
      break;
    case 5: // x times y's constant term
      for (int k = 0; k <= n; ++k) {
        o[k] = A::mul(x[k], y[0]);
      }
      break;
    default: // x over y's constant term
      for (int k = 0; k <= n; ++k) {
        o[k] = A::div(x[k], y[0]);
      }
      break;
    }
    store<A>(out, c, o, rows);
  });
  return out.value();
}

// A * B (op 0), A / B (1), F(G) (2), A + B (3), A - B (4), A times B's
// constant term (5), A over it (6): columns pair up, or one column serves all.  Scaled
// numbers if A's are; B is read as its numbers whatever its form.
SEXP series_binary(SEXP A_sexp, SEXP B_sexp, int op, int threads) {
  const standard_fp_environment fp_environment;
  const series_arg a = series_of(A_sexp, "A"), b = series_of(B_sexp, "B");
  if (a.rows != b.rows || (a.cols != b.cols && a.cols != 1 && b.cols != 1)) {
    Rcpp::stop("the series must have the same order and points");
  }
  if (a.is_scaled() != b.is_scaled()) {
    Rcpp::stop("the series must have the same form of numbers");
  }
  return a.is_scaled() ? binary_of<S>(a, b, op, threads) : binary_of<D>(a, b, op, threads);
}

template <class A> SEXP revert_of(const series_arg &g, const double *at, int threads) {
  r_calls::unprotect_on_exit unprotect;
  series_result out(g.rows, g.cols, g.is_scaled(), unprotect);
  each_column(g.cols, threads, [&](int c, interrupt_pace &step) {
    const std::vector<typename A::number> x = load<A>(g, c, g.rows);
    std::vector<typename A::number> o(g.rows);
    series::revert_series<A>(x.data(), A::of_double(at[c]), o.data(), g.rows - 1, std::ref(step));
    store<A>(out, c, o, g.rows);
  });
  return out.value();
}

// The series of the inverse of each column of G at its constant term, with
// constant term `at` (one a column).
SEXP series_revert(SEXP G_sexp, SEXP at_sexp, int threads) {
  const standard_fp_environment fp_environment;
  const series_arg g = series_of(G_sexp, "G");
  if (TYPEOF(at_sexp) != REALSXP || Rf_xlength(at_sexp) != g.cols) {
    Rcpp::stop("at must have one number a column");
  }
  return g.is_scaled() ? revert_of<S>(g, REAL(at_sexp), threads) : revert_of<D>(g, REAL(at_sexp), threads);
}

// The coefficients c_j = X_j 2^(-e j) of series stored in the variable
// u = h / 2^e (e one a column), times j! for the derivatives, as doubles or,
// with log, as log |value| with the signs in "sign": every value formed as a
// mantissa and an exponent of its own (j! a product at a time, each
// rounded), rounded to a double once.
SEXP series_values(SEXP X, SEXP e_sexp, bool derivatives, bool log) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const series_arg x = series_of(X, "X");
  if (TYPEOF(e_sexp) != REALSXP || Rf_xlength(e_sexp) != x.cols) {
    Rcpp::stop("e must have one number a column");
  }
  const double *e = REAL(e_sexp);
  SEXP result = unprotect(r_calls::allocate_matrix(x.rows, x.cols));
  SEXP sign = log ? unprotect(r_calls::allocate_matrix(x.rows, x.cols)) : R_NilValue;
  double *out = REAL(result);
  // j! as a scaled number, a product at a time
  std::vector<scaled> factorial(x.rows);
  scaled f = S::one();
  for (int j = 0; j < x.rows; ++j) {
    if (j > 1) {
      f = S::mul(f, S::of_int(j));
    }
    factorial[j] = f;
  }
  for (int c = 0; c < x.cols; ++c) {
    for (int j = 0; j < x.rows; ++j) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(c) * x.rows + j;
      scaled v = x.scaled_at(c, j);
      if (v.e != log_scale::zero_exponent && v.e != log_scale::special_exponent) {
        v.e = ieee::sum(v.e, -ieee::product(e[c], static_cast<double>(j))); // exact: whole numbers below 2^53
      }
      if (derivatives) {
        v = S::mul(v, factorial[j]);
      }
      if (log) {
        double L, s;
        log_scale::to_log(v, &L, &s);
        out[at] = L;
        REAL(sign)[at] = s;
      } else {
        out[at] = value_of(v);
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
