// The matrix of partial Bell polynomials with every entry the double nearest
// to its exact value, ties to even: the mode accuracy = "correct".
//
// Two stages.
//
// 1. A compensated recurrence in double-double arithmetic (hi + lo), every
//    number with an exponent of its own so that nothing over- or
//    underflows, with a bound E(i, k) on the error of every entry, proved
//    in correct/dd_stage.h and computed in the same loop.  hi + lo rounded
//    once is the answer wherever no rounding boundary (a midpoint between
//    doubles) lies within E of it; so is an infinity, or a zero, where the
//    whole interval lies past the largest double or below half the
//    smallest.  Entries whose terms cancel by more than the pairs can
//    carry stay uncertified, and so do the entries that depend on them,
//    through their bounds, and subnormal results too.
// 2. For what is left, the cone of entries the uncertified ones depend on,
//    recomputed at the precision the first stage's bounds ask for, and more
//    until each entry is settled (Ziv's strategy), with exponents wide
//    enough that nothing over- or underflows, its columns on the worker
//    threads: from 128 to 512 bits in fixed-point dot products of the
//    package's own, past them in GNU MPFR.  An entry is settled when both ends of
//    its error interval round to the same double, or, for exact zeros and
//    exact ties that no interval ever settles, when the bound falls below
//    half the granularity of the exact value, which then is known exactly.
//
// Entries whose arguments x_1, ..., x_{i-k+1} include an infinity, NaN or
// NA have no finite exact value.  They are NA when one of those arguments
// is R's NA (the payload of the first NA among them is kept), and NaN
// otherwise.  Every other entry is correctly rounded, including those whose
// earlier entries overflow or underflow in doubles; an exact zero is +0, an
// exact value of magnitude 2^1024 - 2^970 or more is an infinity of its
// sign, and a tiny one is rounded to a subnormal or a signed zero as IEEE
// arithmetic rounds it.
//
// The stages live in correct/: dd_stage.h (the double-double recurrence and
// its bound), exact_stage.h (Ziv's loop, its bound and the exact values),
// wide_pass.h (its passes of 128 to 512 bits),
// mpfr_numbers.h (MPFR's variables, exponent range and the rounding to
// doubles) and numbers.h (bits of doubles, the pacing of interrupt checks).
// This header joins them.
//
// Without MPFR (QUORVANE_HAVE_MPFR undefined) this header declares nothing:
// the package builds and refuses the mode.
#ifndef QUORVANE_CORRECT_ROUNDING_H
#define QUORVANE_CORRECT_ROUNDING_H

#if defined(QUORVANE_HAVE_MPFR)

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "dd_stage.h"
#include "exact_stage.h"
#include "mpfr_numbers.h"
#include "numbers.h"

namespace quorvane {

// The matrix of partial Bell polynomials of x[0..n-1], correctly rounded,
// into B: column-major, leading dimension n + 1, entries +0.0 but B(0, 0) =
// 1 on entry.  The exact stage runs on up to `threads` threads.
// check_interrupt() is called every few milliseconds and may throw;
// everything here is released on the way out.
template <class Check> void fill_correct(const double *x, double *B, int n, int threads, Check check_interrupt) {
  const std::ptrdiff_t ld = n + 1;
  // Leading finite elements; the entries that use a later one are NA or
  // NaN, and the computation runs on zeros in their place, which reach no
  // other entry.
  int finite = 0;
  while (finite < n && std::isfinite(x[finite])) {
    ++finite;
  }
  std::vector<double> xs(x, x + n);
  for (int j = finite; j < n; ++j) {
    xs[j] = 0.0;
  }
  std::vector<std::pair<int, int>> uncertified;
  std::vector<int> wanted;
  correct::dd_stage(xs.data(), B, n, check_interrupt, uncertified, wanted, threads);
  std::vector<std::pair<int, int>> left;
  std::vector<int> left_wanted;
  for (std::size_t t = 0; t < uncertified.size(); ++t) {
    const auto &e = uncertified[t];
    if (e.first - e.second + 1 <= finite) {
      left.push_back(e);
      left_wanted.push_back(wanted[t]);
    }
  }
  correct::exact_stage(xs.data(), B, n, threads, check_interrupt, left, left_wanted);
  if (finite < n) {
    int first_na = finite;
    while (first_na < n && !correct::is_r_na(x[first_na])) {
      ++first_na;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int k = 1; k <= n; ++k) {
      for (int i = k + finite; i <= n; ++i) { // arguments x_1..x_{i-k+1} reach x[finite]
        B[i + ld * k] = i - k >= first_na ? x[first_na] : nan;
      }
    }
  }
}

} // namespace quorvane

#endif // QUORVANE_HAVE_MPFR

#endif
