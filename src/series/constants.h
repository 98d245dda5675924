// The elementary functions at a series' constant term, where its series
// begins: the same bits on every platform.  exp and log are the package's
// own (arithmetic/det_math.h), sqrt is IEEE's, correctly rounded; the others
// are GNU MPFR's, correctly rounded at 53 bits and then rounded to a double
// as IEEE arithmetic rounds (subnormals included), where the package is
// built with MPFR.  Without it they are the system's, whose last bit may
// differ between platforms.  Callers hold MPFR's widest exponent range
// (series/routines.h, on_constant_terms()) while they ask.
#ifndef QUORVANE_SERIES_CONSTANTS_H
#define QUORVANE_SERIES_CONSTANTS_H

#include "../config.h"

#include <cmath>

#include "../arithmetic/det_math.h"

#if defined(QUORVANE_HAVE_MPFR)
#include "../correct/mpfr_numbers.h"
#endif

namespace quorvane {
namespace series {

enum function_kind {
  f_exp, f_log, f_sqrt, f_expm1, f_log1p, f_sin, f_cos, f_tan, f_sinh, f_cosh, f_tanh, f_asin, f_acos, f_atan,
  f_count
};

#if defined(QUORVANE_HAVE_MPFR)
typedef int (*mpfr_unary)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

inline double through_mpfr(mpfr_unary f, double x) {
  correct::mp_numbers v(2, 53);
  mpfr_set_d(v[0], x, MPFR_RNDN); // exact
  f(v[1], v[0], MPFR_RNDN);
  return correct::to_double(v[1]);
}
#endif

// f(x) for the kinds above.
inline double at_constant(function_kind kind, double x) {
  switch (kind) {
  case f_exp:
    return det::exp_det(x);
  case f_log:
    return det::log_det(x);
  case f_sqrt:
    return std::sqrt(x);
  default:
    break;
  }
#if defined(QUORVANE_HAVE_MPFR)
  static const mpfr_unary functions[f_count] = {nullptr, nullptr, nullptr, mpfr_expm1, mpfr_log1p, mpfr_sin,
                                                mpfr_cos, mpfr_tan, mpfr_sinh, mpfr_cosh, mpfr_tanh, mpfr_asin,
                                                mpfr_acos, mpfr_atan};
  if (std::isnan(x)) {
    return x; // NA stays NA
  }
  return through_mpfr(functions[kind], x);
#else
  switch (kind) {
  case f_expm1: return std::expm1(x);
  case f_log1p: return std::log1p(x);
  case f_sin: return std::sin(x);
  case f_cos: return std::cos(x);
  case f_tan: return std::tan(x);
  case f_sinh: return std::sinh(x);
  case f_cosh: return std::cosh(x);
  case f_tanh: return std::tanh(x);
  case f_asin: return std::asin(x);
  case f_acos: return std::acos(x);
  case f_atan: return std::atan(x);
  default: return x;
  }
#endif
}

// x^p: MPFR's, correctly rounded, where the package has it.
inline double power_at_constant(double x, double p) {
#if defined(QUORVANE_HAVE_MPFR)
  if (std::isnan(x) || std::isnan(p)) {
    return x + p;
  }
  correct::mp_numbers v(3, 53);
  mpfr_set_d(v[0], x, MPFR_RNDN);
  mpfr_set_d(v[1], p, MPFR_RNDN);
  mpfr_pow(v[2], v[0], v[1], MPFR_RNDN);
  return correct::to_double(v[2]);
#else
  return std::pow(x, p);
#endif
}

} // namespace series
} // namespace quorvane

#endif
