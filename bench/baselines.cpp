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
