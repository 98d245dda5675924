// Baselines for bench/run.R, compiled there with Rcpp::sourceCpp().
#include <Rcpp.h>
#include <cstdint>
using namespace Rcpp;

namespace {
std::uint64_t pascal[101][101];
}

// The recurrence transcribed literally: the table `pascal` refilled by Pascal's rule
// (without sign, so that rows past 66 wrap instead of overflowing; the
// timing does not depend on their values), Rcpp's accessors, each term formed
// and added in the innermost loop.
// [[Rcpp::export]]
NumericMatrix literal_bell(NumericVector x, const int &verbose = 0) {
  for (int r = 0; r <= 100; ++r) {
    pascal[r][0] = pascal[r][r] = 1;
    for (int c = 1; c < r; ++c)
      pascal[r][c] = pascal[r - 1][c - 1] + pascal[r - 1][c];
  }
  const int n = x.size();
  NumericMatrix B(n + 1, n + 1);
  B(0, 0) = 1.0;
  for (int i = 1; i <= n; ++i) {
    B(i, 0) = 0.0;
    B(0, i) = 0.0;
    for (int k = 1; k <= i; ++k) {
      double s = 0.0;
      for (int j = 0; j <= i - k; ++j) {
        double t = (static_cast<double>(pascal[i - 1][j]) * x(j)) * B(i - 1 - j, k - 1);
        s = s + t;
      }
      B(i, k) = s;
    }
  }
  return B;
}

// The floor under any implementation with the same interface: R's call of
// a compiled routine, Rcpp's conversions and the allocation of the result,
// its elements set once (to zero), with no random-number scope (the
// package's routines open none).
// [[Rcpp::export(rng = false)]]
NumericMatrix bare_call(NumericVector x, const int &verbose = 0) {
  const int n = x.size();
  return NumericMatrix(n + 1, n + 1);
}

// The arithmetic floor of the machine: the time of one multiply and one add
// of 256-bit vectors (four terms of the recurrence), measured on twelve
// independent chains, each in a register of its own, so that nothing but
// the issue rate of the two instructions limits it.  The chains are named
// one by one: held in an array, the compiler keeps them in memory at -O2,
// and the store and load on every chain make the floor half again slower
// or more (0.37 against 0.16 ns here).  Nanoseconds a pair, the best of
// `rounds` runs of `pairs` pairs.  Where the compiler cannot target AVX,
// 128-bit vectors are timed, twice, for the same four terms.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUORVANE_FLOOR_STEP(r)                                                                     \
  r = _mm256_add_pd(_mm256_mul_pd(r, m), a);                                                       \
  __asm__("" : "+x"(r)); /* in its register, never fused */
__attribute__((target("avx"))) static double floor_run(std::int64_t pairs) {
  const __m256d m = _mm256_set1_pd(0.999999999), a = _mm256_set1_pd(1e-9);
  __m256d c0 = _mm256_set1_pd(1), c1 = _mm256_set1_pd(2), c2 = _mm256_set1_pd(3),
          c3 = _mm256_set1_pd(4), c4 = _mm256_set1_pd(5), c5 = _mm256_set1_pd(6),
          c6 = _mm256_set1_pd(7), c7 = _mm256_set1_pd(8), c8 = _mm256_set1_pd(9),
          c9 = _mm256_set1_pd(10), c10 = _mm256_set1_pd(11), c11 = _mm256_set1_pd(12);
  for (std::int64_t t = 0; t < pairs / 12; ++t) {
    QUORVANE_FLOOR_STEP(c0) QUORVANE_FLOOR_STEP(c1) QUORVANE_FLOOR_STEP(c2)
    QUORVANE_FLOOR_STEP(c3) QUORVANE_FLOOR_STEP(c4) QUORVANE_FLOOR_STEP(c5)
    QUORVANE_FLOOR_STEP(c6) QUORVANE_FLOOR_STEP(c7) QUORVANE_FLOOR_STEP(c8)
    QUORVANE_FLOOR_STEP(c9) QUORVANE_FLOOR_STEP(c10) QUORVANE_FLOOR_STEP(c11)
  }
  const __m256d s = _mm256_add_pd(
      _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(c0, c1), _mm256_add_pd(c2, c3)),
                    _mm256_add_pd(_mm256_add_pd(c4, c5), _mm256_add_pd(c6, c7))),
      _mm256_add_pd(_mm256_add_pd(c8, c9), _mm256_add_pd(c10, c11)));
  return _mm256_cvtsd_f64(s);
}
#else
static double floor_run(std::int64_t pairs) {
  double acc[24];
  for (int c = 0; c < 24; ++c) acc[c] = 1.0 + c;
  for (std::int64_t t = 0; t < pairs / 6; ++t) {
    for (int c = 0; c < 24; ++c) {
      volatile double p = acc[c] * 0.999999999;
      acc[c] = p + 1e-9;
    }
  }
  double sink = 0;
  for (int c = 0; c < 24; ++c) sink += acc[c];
  return sink;
}
#endif

#include <chrono>
// [[Rcpp::export(rng = false)]]
double arithmetic_floor_ns(double pairs = 2.4e8, int rounds = 5) {
  double best = 1e300, sink = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    sink += floor_run(static_cast<std::int64_t>(pairs));
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / pairs);
  }
  if (sink == 42) Rcpp::Rcout << ""; // keeps the chains alive
  return best;
}
