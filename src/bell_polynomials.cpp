// The R entry of the engine: the matrix of partial exponential Bell
// polynomials B_{i,k}(x_1, ..., x_{i-k+1}) of a numeric vector, with the
// trace of every term on request.  One compilation unit; each header owns
// one idea:
//   recurrence.h        the order of operations, the traced and fast loops
//   many_points.h       many inputs at once, and Faa di Bruno's sums
//   log_scale.h         numbers with an exponent of their own (log = TRUE)
//   integer_tables.h    Stirling, Lah and Bell numbers, exactly
//   ordinary_bell.h     the ordinary Bell polynomials
//   moments.h           moments from cumulants and back
//   progress.h          cli's progress bars, for the long computations
//   thread_pool.h       the worker threads of the many-point functions
//   coefficients.h      the table C, the limits, each row's source
//   exact_binomials.h   coefficients past 64 bits, their nearest doubles
//   correct_rounding.h  the correctly rounded mode (with GNU MPFR)
//   exact_series.h      correctly rounded sums: complete and ordinary Bell
//                       polynomials, cumulants, computed exactly
//   ieee_ops.h          the rounding contract and its scalar operations
//   fp_environment.h    the floating-point modes of a call
//   r_calls.h           calls into R that may jump, and resuming the jump
//   simd/               the kernels per instruction set and their dispatch

#include "config.h" // what configure found: QUORVANE_HAVE_MPFR

#include <Rcpp.h>

#include <cmath>
#include <cstring>
#include <memory>

// Binary64 arithmetic with every operation rounded on its own.  On 32-bit
// x86, compilers default to the x87 unit, which rounds to a 64-bit mantissa
// and to doubles only when a value is stored: results would depend on what
// the register allocator keeps in registers.  Every 32-bit x86 processor
// that R still runs on has SSE2, so the engine's arithmetic is compiled for
// it.  (x86-64 and the other targets R runs on have binary64 arithmetic.)
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("sse2", "fpmath=sse")
#elif defined(__i386__) && defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#endif

#include "coefficients.h"
#include "correct_rounding.h"
#include "exact_series.h"
#include "fp_environment.h"
#include "integer_tables.h"
#include "log_scale.h"
#include "many_points.h"
#include "moments.h"
#include "ordinary_bell.h"
#include "progress.h"
#include "r_calls.h"
#include "recurrence.h"
#include "simd/dispatch.h"
#include "usable_cores.h"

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

SEXP bell_matrix(SEXP x_sexp, int verbose, int threads = 1) {
  const standard_fp_environment fp_environment; // until the call ends, however
  r_calls::unprotect_on_exit unprotect;
  SEXP x = numeric_input(x_sexp, unprotect);
  const int n = static_cast<int>(Rf_xlength(x));
  precompute_combinations();
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, n + 1));
  double *B = REAL(result);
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

// A progress bar for a computation expected to take long enough to be worth
// one (cli shows it after its delay, two seconds by default), or none.
std::unique_ptr<progress::bar> bar_if(bool long_enough, const char *name) {
  return std::unique_ptr<progress::bar>(long_enough ? new progress::bar(1000, name) : nullptr);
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
                                  : r_calls::allocate_array(rows, cols, slices))) {}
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

SEXP bell_matrix_log(SEXP L, SEXP sign, int threads) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const int n = static_cast<int>(Rf_xlength(L));
  const std::vector<log_scale::scaled> x = scaled_input(L, sign, n, 1, "x", max_length);
  const std::size_t size = static_cast<std::size_t>(n + 1) * (n + 1);
  // every entry is written, by the threads where there are several
  const std::unique_ptr<double[]> M(new double[size]), E(new double[size]);
  log_result result(n + 1, n + 1, -1, unprotect);
  interrupt_clock clock;
  threads = threads < 1 ? 1 : threads;
  log_scale::fill_scaled(x.data(), n, M.get(), E.get(), [&](std::int64_t terms) { clock.add(terms); }, threads);
  result.put_bell(0, M.get(), E.get(), n, threads);
  return result.done();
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

#if !defined(QUORVANE_HAVE_MPFR)
[[noreturn]] void no_mpfr() {
  Rcpp::stop("accuracy = \"correct\" needs the GNU MPFR library, which this installation of "
             "Quorvane was built without");
}
#endif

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

// The matrix of partial Bell polynomials of x, with the trace when verbose
// is above 0.  The R function bellPolynomials() checks its arguments and
// calls this; the registered routine keeps this function's name.  x arrives
// as it is, so that a vector too long is refused before anything is
// converted; the glue converts verbose.
//
QUORVANE_VISIBLE SEXP bellPolynomials(SEXP x, int verbose);

// [[Rcpp::export(name = ".bell_polynomials", rng = false)]]
SEXP bellPolynomials(SEXP x, int verbose) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::bell_matrix(x, verbose); });
}

// The same without the trace, for long inputs, on up to `threads` threads
// (the same bits on any number): the R function calls this from the length
// where threads pay.
//
// [[Rcpp::export(name = ".bell_polynomials_threads", rng = false)]]
SEXP bellPolynomialsThreads(SEXP x, int threads) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::bell_matrix(x, 0, threads < 1 ? 1 : threads); });
}

// The matrix of partial Bell polynomials of x with every entry that has a
// finite exact value correctly rounded; the R function bellPolynomials()
// calls this for accuracy = "correct", with the number of threads of its
// multi-precision stage.
//
// [[Rcpp::export(name = ".bell_polynomials_correct", rng = false)]]
SEXP bellPolynomialsCorrect(SEXP x, int threads) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::bell_matrix_correct(x, threads); });
}

// The Bell matrices of the n x m matrix X's columns, as an
// (n + 1) x (n + 1) x m array; the R function bellArray() checks X and
// converts it to doubles, and gives the number of threads.
//
// [[Rcpp::export(name = ".bell_array", rng = false)]]
SEXP bellArray(SEXP X, int n, int m, int threads) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::bell_array(X, n, m, threads); });
}

// Faa di Bruno's sums (many_points.h) of F, (n + 1) x m, and G, n x mG with
// mG = m, or 1 for one inner series for every column of F; the R function
// faaDiBruno() checks them, converts them to doubles, and gives the number
// of threads.
//
// [[Rcpp::export(name = ".faa_di_bruno", rng = false)]]
SEXP faaDiBruno(SEXP F, SEXP G, int n, int m, int mG, int threads) {
  return quorvane::r_calls::resuming_jumps(
      [=] { return quorvane::faa_di_bruno_sums(F, G, n, m, mG, threads); });
}

// The matrix of partial Bell polynomials on the log scale: L = log|x|, with
// the signs of x in `sign` (NULL for all +1); the result holds log|B| with
// the signs of B in its attribute "sign"; long inputs on up to `threads`
// threads, with the same bits.
//
// [[Rcpp::export(name = ".bell_polynomials_log", rng = false)]]
SEXP bellPolynomialsLog(SEXP L, SEXP sign, int threads) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::bell_matrix_log(L, sign, threads); });
}

// bellArray() on the log scale, L and sign n x m.
//
// [[Rcpp::export(name = ".bell_array_log", rng = false)]]
SEXP bellArrayLog(SEXP L, SEXP sign, int n, int m) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::bell_array_log(L, sign, n, m); });
}

// faaDiBruno() on the log scale: F (n + 1) x m, G n x mG with mG = m or 1.
//
// [[Rcpp::export(name = ".faa_di_bruno_log", rng = false)]]
SEXP faaDiBrunoLog(SEXP LF, SEXP signF, SEXP LG, SEXP signG, int n, int m, int mG) {
  return quorvane::r_calls::resuming_jumps(
      [=] { return quorvane::faa_di_bruno_log(LF, signF, LG, signG, n, m, mG); });
}

// momentsFromCumulants() (cumulants FALSE) and cumulantsFromMoments() on the
// log scale.
//
// [[Rcpp::export(name = ".moments_log", rng = false)]]
SEXP momentsLog(SEXP L, SEXP sign, bool cumulants) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::moments_log(L, sign, cumulants); });
}

// Stirling, Lah and Bell numbers; the R functions stirling1(), stirling2(),
// lahNumbers() and bellNumbers() call this.
//
// [[Rcpp::export(name = ".integer_table", rng = false)]]
SEXP integerTable(int kind, int n, bool isSigned, bool log) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::integer_table(kind, n, isSigned, log); });
}

// The ordinary Bell polynomials of x; the R function ordinaryBell() calls
// these.
//
// [[Rcpp::export(name = ".ordinary_bell", rng = false)]]
SEXP ordinaryBell(SEXP x) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::ordinary_bell(x); });
}

// The complete Bell polynomials Y_1..Y_n of x (cumulants = false) or the
// cumulants of the moments x, correctly rounded; completeBell(),
// momentsFromCumulants() and cumulantsFromMoments() call this for
// accuracy = "correct".
//
// [[Rcpp::export(name = ".complete_bell_correct", rng = false)]]
SEXP completeBellCorrect(SEXP x, bool cumulants) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::complete_bell_correct(x, cumulants); });
}

// Faa di Bruno's sums, correctly rounded; faaDiBruno() calls this for
// accuracy = "correct".
//
// [[Rcpp::export(name = ".faa_di_bruno_correct", rng = false)]]
SEXP faaDiBrunoCorrect(SEXP F, SEXP G, int n, int m, int mG) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::faa_di_bruno_correct(F, G, n, m, mG); });
}

// [[Rcpp::export(name = ".ordinary_bell_correct", rng = false)]]
SEXP ordinaryBellCorrect(SEXP x) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::ordinary_bell_correct(x); });
}

// [[Rcpp::export(name = ".ordinary_bell_log", rng = false)]]
SEXP ordinaryBellLog(SEXP L, SEXP sign) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::ordinary_bell_log(L, sign); });
}

// Moments from cumulants (cumulants = false) or cumulants from moments, by
// the compensated recurrence; momentsFromCumulants() and
// cumulantsFromMoments() call this.
//
// [[Rcpp::export(name = ".moments", rng = false)]]
SEXP moments(SEXP x, bool cumulants) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::moments_of(x, cumulants); });
}

// Whether this build has GNU MPFR, which accuracy = "correct" needs.
//
// [[Rcpp::export(rng = false)]]
bool correct_rounding_available() {
#if defined(QUORVANE_HAVE_MPFR)
  return true;
#else
  return false;
#endif
}

// The instruction set the kernels run in: "avx2", "sse2" or "portable".
//
// [[Rcpp::export(rng = false)]]
std::string kernel_path() { return quorvane::simd::kernels().name; }

// The R side's cli_ready(), kept for the progress bars (progress.h); the R
// function .onLoad() gives it.
//
// [[Rcpp::export(name = ".keep_cli_ready", rng = false)]]
void keepCliReady(SEXP fn) { quorvane::progress::keep_cli_ready(fn); }

// Finishes a progress bar an interrupt left; the correct mode's R functions
// call this on their way out.
//
// [[Rcpp::export(name = ".finish_left_bar", rng = false)]]
void finishLeftBar() {
  quorvane::r_calls::resuming_jumps([] {
    quorvane::progress::finish_left_bar();
    return R_NilValue;
  });
}

// fn(), an R function of no arguments, in the floating-point environment
// of the computations (the caller's comes back after): for the parts of
// the package written in R, such as toLogScale() and fromLogScale().
//
// [[Rcpp::export(name = ".in_standard_fp", rng = false)]]
SEXP inStandardFp(SEXP fn) {
  return quorvane::r_calls::resuming_jumps([=] {
    const quorvane::standard_fp_environment fp_environment;
    SEXP value = quorvane::r_calls::call(quorvane::r_calls::callbacks::call_function, fn);
    UNPROTECT(1); // call_function()'s; nothing allocates before R has it
    return value;
  });
}

// The processor cores this process may use (usable_cores.h).
//
// [[Rcpp::export(name = ".usable_cores", rng = false)]]
int usableCores() { return quorvane::cores::usable(); }

// Lets go of what .onLoad() gave (the R side's cli_ready()), so that an
// unloaded namespace can be collected; .onUnload() calls this.
//
// [[Rcpp::export(name = ".let_cli_ready_go", rng = false)]]
void letCliReadyGo() { quorvane::progress::let_cli_ready_go(); }

// [[Rcpp::init]]
void quorvane_init(DllInfo *) {
  quorvane::simd::choose_kernels_at_load();
  quorvane::r_calls::make_token();
}

// The worker threads, and the memory kept between calls, go before the
// library does.
extern "C" QUORVANE_VISIBLE void R_unload_Quorvane(DllInfo *) {
  quorvane::threads::pool::instance().shut_down();
  quorvane::kept_memory::release();
  quorvane::nearest_binomials::release();
}

// The number of worker threads the pool holds now (for the tests).
//
// [[Rcpp::export(name = ".pool_size", rng = false)]]
int poolSize() { return quorvane::threads::pool::instance().size(); }

#if defined(__i386__) && defined(__clang__)
#pragma clang attribute pop
#endif
