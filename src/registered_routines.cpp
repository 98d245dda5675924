// The registered routines of the package: what the R functions call.  One
// compilation unit, laid out by idea:
//   bell_polynomials/       the recurrence, its order of operations and its
//                           coefficients (exactly, past 64 bits), and
//                           bellPolynomials()'s routines
//   many_points/            many inputs at once and Faa di Bruno's sums
//                           (bellArray(), faaDiBruno())
//   moments/                moments from cumulants and back
//   complete_and_ordinary/  the complete and ordinary Bell polynomials
//   named_numbers/          Stirling, Lah and Bell numbers, exactly
//   log_scale/              numbers with an exponent of their own (log = TRUE)
//   correct/                the correctly rounded mode (with GNU MPFR): the
//                           double-double stage, the exact passes, exact sums
//   arithmetic/             the rounding contract, error-free transformations,
//                           the package's own exp and log
//   simd/                   the kernels per instruction set and their dispatch
//   series/                 truncated power series: arithmetic, the
//                           elementary functions, composition, reversion
//   platform/               the arguments and results of the routines, calls
//                           into R that may jump, floating-point modes,
//                           threads, memory kept between calls, progress bars,
//                           the cores the process may use
// Each folder's routines.h holds the routines of its R functions; this file
// registers them.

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

#include "bell_polynomials/routines.h"
#include "complete_and_ordinary/routines.h"
#include "many_points/routines.h"
#include "moments/routines.h"
#include "named_numbers/routines.h"
#include "platform/progress.h"
#include "platform/r_calls.h"
#include "platform/usable_cores.h"
#include "series/routines.h"
#include "simd/dispatch.h"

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

// The common call, bellPolynomials(x) with x a plain double vector of
// fewer than 256 elements and the switches left FALSE, checked here rather
// than in R, where the checks would cost a short call as much as its
// computation; R_NilValue for any other call, which the R function then
// checks and routes as usual.
//
// [[Rcpp::export(name = ".bell_polynomials_quick", rng = false)]]
SEXP bellPolynomialsQuick(SEXP x, SEXP verbose, SEXP log) {
  auto plain_false = [](SEXP s) {
    return TYPEOF(s) == LGLSXP && XLENGTH(s) == 1 && ATTRIB(s) == R_NilValue && LOGICAL(s)[0] == FALSE;
  };
  if (TYPEOF(x) != REALSXP || ATTRIB(x) != R_NilValue || XLENGTH(x) >= 256 || !plain_false(verbose) ||
      !plain_false(log)) {
    return R_NilValue;
  }
  return bellPolynomials(x, 0);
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
SEXP integerTable(int kind, int n, bool isSigned, int form) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::integer_table(kind, n, isSigned, form); });
}

// Single numbers of those tables by their orders (n, k), or Bell numbers by
// their orders n (k empty); the same functions call this when k is given.
//
// [[Rcpp::export(name = ".integer_numbers", rng = false)]]
SEXP integerNumbers(int kind, SEXP n, SEXP k, bool isSigned, int form) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::integer_numbers(kind, n, k, isSigned, form); });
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

// The series layer (series/routines.h): the elementary function `kind` of
// each column of S, S^p, products, quotients and compositions of columns,
// reversion, and the coefficients or derivatives of series stored in a
// scaled variable.  The R functions of R/series.R check the arguments.
//
// [[Rcpp::export(name = ".series_function", rng = false)]]
SEXP seriesFunction(SEXP S, int kind, int threads) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::series_function(S, kind, threads); });
}

// [[Rcpp::export(name = ".series_power", rng = false)]]
SEXP seriesPower(SEXP S, SEXP p, int threads) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::series_power(S, p, threads); });
}

// [[Rcpp::export(name = ".series_binary", rng = false)]]
SEXP seriesBinary(SEXP A, SEXP B, int op, int threads) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::series_binary(A, B, op, threads); });
}

// [[Rcpp::export(name = ".series_revert", rng = false)]]
SEXP seriesRevert(SEXP G, SEXP at, int threads) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::series_revert(G, at, threads); });
}

// [[Rcpp::export(name = ".series_values", rng = false)]]
SEXP seriesValues(SEXP S, SEXP e, bool derivatives, bool log) {
  return quorvane::r_calls::resuming_jumps([=] { return quorvane::series_values(S, e, derivatives, log); });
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
