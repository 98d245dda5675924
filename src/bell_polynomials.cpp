// The R entry of the engine: the matrix of partial exponential Bell
// polynomials B_{i,k}(x_1, ..., x_{i-k+1}) of a numeric vector, with the
// trace of every term on request.  One compilation unit; each header owns
// one idea:
//   recurrence.h        the order of operations, the traced and fast loops
//   many_points.h       many inputs at once, and Faa di Bruno's sums
//   coefficients.h      the table C, the limits, each row's source
//   exact_binomials.h   coefficients past 64 bits, their nearest doubles
//   correct_rounding.h  the correctly rounded mode (with GNU MPFR)
//   ieee_ops.h          the rounding contract and its scalar operations
//   fp_environment.h    the floating-point modes of a call
//   r_calls.h           calls into R that may jump, and resuming the jump
//   simd/               the kernels per instruction set and their dispatch

#include "config.h" // what configure found: QUORVANE_HAVE_MPFR

#include <Rcpp.h>

#include <cstring>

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
#include "fp_environment.h"
#include "many_points.h"
#include "r_calls.h"
#include "recurrence.h"
#include "simd/dispatch.h"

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

SEXP bell_matrix(SEXP x_sexp, int verbose) {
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
    fill_fast(r_calls::data(x), B, n, clock);
  }
  return result;
}

// The matrix with every entry correctly rounded (correct_rounding.h).
SEXP bell_matrix_correct(SEXP x_sexp) {
#if defined(QUORVANE_HAVE_MPFR)
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  SEXP x = numeric_input(x_sexp, unprotect);
  const int n = static_cast<int>(Rf_xlength(x));
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, n + 1));
  double *B = REAL(result);
  std::memset(B, 0, sizeof(double) * (n + 1) * (n + 1)); // all bits zero: +0.0
  B[0] = 1.0;
  fill_correct(r_calls::data(x), B, n, [] { r_calls::check_interrupt(); });
  return result;
#else
  (void)x_sexp;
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

SEXP bell_array(SEXP X, int n, int m) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const double *x = columns(X, n, m, "X");
  precompute_combinations();
  SEXP result = unprotect(r_calls::allocate_array(n + 1, n + 1, m));
  interrupt_clock clock;
  fill_many(x, n, m, REAL(result), clock);
  return result;
}

SEXP faa_di_bruno_sums(SEXP F, SEXP G, int n, int m) {
  const standard_fp_environment fp_environment;
  r_calls::unprotect_on_exit unprotect;
  const double *g = columns(G, n, m, "G");
  const double *f = columns(F, n + 1, m, "F", max_length + 1);
  precompute_combinations();
  SEXP result = unprotect(r_calls::allocate_matrix(n + 1, m));
  interrupt_clock clock;
  faa_di_bruno(f, g, n, m, REAL(result), clock);
  return result;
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

// The matrix of partial Bell polynomials of x with every entry that has a
// finite exact value correctly rounded; the R function bellPolynomials()
// calls this for accuracy = "correct".
//
// [[Rcpp::export(name = ".bell_polynomials_correct", rng = false)]]
SEXP bellPolynomialsCorrect(SEXP x) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::bell_matrix_correct(x); });
}

// The Bell matrices of the n x m matrix X's columns, as an
// (n + 1) x (n + 1) x m array; the R function bellArray() checks X and
// converts it to doubles.
//
// [[Rcpp::export(name = ".bell_array", rng = false)]]
SEXP bellArray(SEXP X, int n, int m) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::bell_array(X, n, m); });
}

// Faa di Bruno's sums (many_points.h) of F, (n + 1) x m, and G, n x m; the R
// function faaDiBruno() checks them and converts them to doubles.
//
// [[Rcpp::export(name = ".faa_di_bruno", rng = false)]]
SEXP faaDiBruno(SEXP F, SEXP G, int n, int m) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::faa_di_bruno_sums(F, G, n, m); });
}

// fn(), an R function of no arguments, in the floating-point environment
// of the computations: for the parts of the package written in R.
//
// [[Rcpp::export(name = ".with_standard_fp", rng = false)]]
SEXP with_standard_fp(SEXP fn) {
  return quorvane::r_calls::resuming_jumps([=] {
    const quorvane::standard_fp_environment fp_environment;
    quorvane::r_calls::unprotect_on_exit unprotect;
    return unprotect(quorvane::r_calls::call_function(fn));
  });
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

// [[Rcpp::init]]
void quorvane_init(DllInfo *) {
  quorvane::simd::choose_kernels_at_load();
  quorvane::r_calls::make_token();
}

#if defined(__i386__) && defined(__clang__)
#pragma clang attribute pop
#endif
