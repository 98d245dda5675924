// Moments from cumulants and back, by the recurrence of the complete Bell
// polynomials,
//   m_i = sum_{j=1}^{i} C(i - 1, j - 1) kappa_j m_{i-j},   m_0 = 1,
// for the moments, and solved for its last term,
//   kappa_i = m_i - sum_{j=1}^{i-1} C(i - 1, j - 1) kappa_j m_{i-j},
// for the cumulants.  Each term is (C * kappa_j) * m_{i-j}, C the double
// nearest to the binomial coefficient (coefficients.h), and each sum is
// compensated: the
// terms are added pairwise by error-free two-sums, their errors collected
// pairwise alongside and added at the end.  So the rounding of the
// coefficients and of the additions is negligible next to that of the
// products.  Every operation is a binary64 operation of its own, in a
// fixed order, so the bits are the same on every platform.
#ifndef QUORVANE_MOMENTS_H
#define QUORVANE_MOMENTS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "../bell_polynomials/coefficients.h"
#include "../arithmetic/ieee_ops.h"

namespace quorvane {
namespace moments {

// a + b = s + e exactly (Knuth's two-sum), each operation rounded on its own.
inline void two_sum(double a, double b, double &s, double &e) {
  s = ieee::sum(a, b);
  const double b_virtual = ieee::sum(s, -a);
  const double a_virtual = ieee::sum(s, -b_virtual);
  e = ieee::sum(ieee::sum(a, -a_virtual), ieee::sum(b, -b_virtual));
}

// The sum of terms[0..count - 1], pairwise, with the rounding error of
// every addition collected pairwise too and added at the end; where the
// sum is not finite the errors mean nothing and the plain pairwise sum is
// returned.  terms and errors are scratch of count + 1 elements or more.
inline double compensated_sum(double *terms, double *errors, std::size_t count) {
  if (count == 0) {
    return 0.0;
  }
  for (std::size_t t = 0; t < count; ++t) {
    errors[t] = 0.0;
  }
  std::size_t len = count;
  while (len > 1) {
    if (len % 2 == 1) {
      terms[len] = 0.0;
      errors[len] = 0.0;
      ++len;
    }
    for (std::size_t t = 0; t < len / 2; ++t) {
      double s, e;
      two_sum(terms[2 * t], terms[2 * t + 1], s, e);
      errors[t] = ieee::sum(ieee::sum(errors[2 * t], errors[2 * t + 1]), e);
      terms[t] = s;
    }
    len /= 2;
  }
  return std::isfinite(terms[0]) ? ieee::sum(terms[0], errors[0]) : terms[0];
}

// Moments of the cumulants a[0..n-1] (cumulants = false) or cumulants of
// the moments a (cumulants = true), into out[0..n-1].
inline void convert(const double *a, int n, bool cumulants, double *out) {
  std::vector<double> m(static_cast<std::size_t>(n) + 1), kappa(static_cast<std::size_t>(n) + 1);
  std::vector<double> terms(static_cast<std::size_t>(n) + 2), errors(static_cast<std::size_t>(n) + 2);
  std::vector<double> near(last_exact_row + 1);
  m[0] = 1.0;
  // Rows past 66 from the table of nearest doubles that calls share
  // (coefficients.h), the same doubles as row by row, made once.
  const std::shared_ptr<const nearest_binomials> far =
      n - 1 > last_exact_row ? nearest_binomials::rows_to(n - 1) : nullptr;
  for (int i = 1; i <= n; ++i) {
    const double *coef; // C(i - 1, j - 1) at coef[j - 1]
    if (i - 1 > last_exact_row) {
      coef = far->row(i - 1);
    } else {
      for (int c = 0; c <= i - 1; ++c) {
        near[c] = nearest_double(static_cast<std::uint64_t>(C[i - 1][c]));
      }
      coef = near.data();
    }
    std::size_t count = 0;
    if (cumulants) {
      m[i] = a[i - 1];
      terms[count++] = m[i];
      for (int j = 1; j <= i - 1; ++j) {
        terms[count++] = -ieee::product(ieee::product(coef[j - 1], kappa[j]), m[i - j]);
      }
      kappa[i] = compensated_sum(terms.data(), errors.data(), count);
    } else {
      kappa[i] = a[i - 1];
      for (int j = 1; j <= i; ++j) {
        terms[count++] = ieee::product(ieee::product(coef[j - 1], kappa[j]), m[i - j]);
      }
      m[i] = compensated_sum(terms.data(), errors.data(), count);
    }
    out[i - 1] = cumulants ? kappa[i] : m[i];
  }
}

} // namespace moments
} // namespace quorvane

#endif
