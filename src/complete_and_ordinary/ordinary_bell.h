// The ordinary Bell polynomials, the coefficients of the powers of a series:
//   O(i, k) = [t^i] (x_1 t + x_2 t^2 + ...)^k,
// by the convolution of each power with the series,
//   O(i, k) = sum_{j=1}^{i-k+1} x_j O(i - j, k - 1),   O(0, 0) = 1,
// the terms j ascending from 0.0, each product and sum rounded on its own,
// so that the bits are the same on every platform.  In doubles, and on the
// log scale with the scaled numbers of log_scale.h.  Entry (i, k) is at
// [i + (n + 1) k], R's column-major order.
#ifndef QUORVANE_ORDINARY_BELL_H
#define QUORVANE_ORDINARY_BELL_H

#include <cstddef>
#include <cstdint>

#include "../arithmetic/ieee_ops.h"
#include "../log_scale/log_scale.h"

namespace quorvane {

template <class Progress> void fill_ordinary(const double *x, int n, double *O, Progress every) {
  const std::ptrdiff_t ld = n + 1;
  for (std::ptrdiff_t t = 0; t < ld * ld; ++t) {
    O[t] = 0.0;
  }
  O[0] = 1.0;
  for (int k = 1; k <= n; ++k) {
    const double *power = O + ld * (k - 1); // column k - 1
    double *out = O + ld * k;
    for (int i = k; i <= n; ++i) {
      double s = 0.0;
      for (int j = 1; j <= i - k + 1; ++j) {
        s = ieee::sum(s, ieee::product(x[j - 1], power[i - j]));
      }
      out[i] = s;
    }
    every(static_cast<std::int64_t>(n - k + 1) * (n - k + 2) / 2);
  }
}

template <class Progress>
void fill_ordinary_scaled(const log_scale::scaled *x, int n, double *M, double *E, Progress every) {
  const std::ptrdiff_t ld = n + 1;
  for (std::ptrdiff_t t = 0; t < ld * ld; ++t) {
    M[t] = 0.0;
    E[t] = log_scale::zero_exponent;
  }
  M[0] = 1.0;
  E[0] = 0.0;
  std::vector<double> xm(static_cast<std::size_t>(n) + 1), xe(static_cast<std::size_t>(n) + 1);
  for (int j = 0; j < n; ++j) {
    xm[j] = x[j].m;
    xe[j] = x[j].e;
  }
  for (int k = 1; k <= n; ++k) {
    const std::ptrdiff_t power = ld * (k - 1);
    for (int i = k; i <= n; ++i) {
      // x_1, x_2, ... against O(i - 1, k - 1), O(i - 2, k - 1), ...
      const log_scale::scaled o =
          log_scale::dot(i - k + 1, xm.data(), xe.data(), 1, M + power + (i - 1), E + power + (i - 1), -1);
      M[i + ld * k] = o.m;
      E[i + ld * k] = o.e;
    }
    every(static_cast<std::int64_t>(n - k + 1) * (n - k + 2) / 2);
  }
}

} // namespace quorvane

#endif
