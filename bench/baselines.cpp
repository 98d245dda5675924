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
// independent chains kept in registers, so that nothing but the issue rate
// of the two instructions limits it.  Nanoseconds a pair, the best of
// `rounds` runs of `pairs` pairs.  Where the compiler cannot target AVX,
// 128-bit vectors are timed, twice, for the same four terms.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
__attribute__((target("avx"))) static double floor_run(std::int64_t pairs) {
  __m256d acc[12];
  const __m256d m = _mm256_set1_pd(0.999999999), a = _mm256_set1_pd(1e-9);
  for (int c = 0; c < 12; ++c) acc[c] = _mm256_set1_pd(1.0 + c);
  for (std::int64_t t = 0; t < pairs / 12; ++t) {
    for (int c = 0; c < 12; ++c) {
      acc[c] = _mm256_add_pd(_mm256_mul_pd(acc[c], m), a);
      __asm__("" : "+x"(acc[c])); // kept in a register, never fused
    }
  }
  double sink = 0;
  for (int c = 0; c < 12; ++c) sink += _mm256_cvtsd_f64(acc[c]);
  return sink;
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
