// The number type of series whose coefficients leave the range of doubles:
// the log scale's numbers (log_scale/log_scale.h), a double mantissa and an
// exponent of its own, m 2^e.  A product multiplies the mantissas and adds
// the exponents; a sum scales the smaller term by an exact power of two to
// the larger one's exponent and adds the mantissas; every result is
// normalised.  Each operation is rounded once, in the order written, so the
// bits are the same everywhere, and nothing overflows or underflows.
#ifndef QUORVANE_SERIES_SCALED_ARITH_H
#define QUORVANE_SERIES_SCALED_ARITH_H

#include <cmath>

#include "../log_scale/log_scale.h"

namespace quorvane {
namespace series {

struct scaled_arith {
  typedef log_scale::scaled number;
  static bool special(number a) { return a.e == log_scale::special_exponent; }
  static number add(number a, number b) {
    if (special(a) || special(b)) { // NaN or infinity: as in doubles
      return log_scale::normalised(ieee::sum(special(a) ? a.m : 0.0, special(b) ? b.m : 0.0));
    }
    const double top = a.e > b.e ? a.e : b.e;
    const double s = ieee::sum(ieee::product(a.m, log_scale::power_of_two(a.e - top)),
                               ieee::product(b.m, log_scale::power_of_two(b.e - top)));
    const number n = log_scale::normalised(s);
    if (n.e == log_scale::zero_exponent || special(n)) {
      return n;
    }
    return {n.m, top + n.e};
  }
  static number neg(number a) { return {-a.m, a.e}; }
  static number sub(number a, number b) { return add(a, neg(b)); }
  static number mul(number a, number b) {
    if (special(a) || special(b) || a.e == log_scale::zero_exponent || b.e == log_scale::zero_exponent) {
      return log_scale::normalised(ieee::product(special(a) || a.e != log_scale::zero_exponent ? a.m : 0.0,
                                                 special(b) || b.e != log_scale::zero_exponent ? b.m : 0.0));
    }
    return log_scale::times(a, b);
  }
  static number div(number a, number b) {
    if (special(a) || special(b) || a.e == log_scale::zero_exponent || b.e == log_scale::zero_exponent) {
      return log_scale::normalised(a.m / b.m);
    }
    const number q = log_scale::normalised(a.m / b.m);
    return {q.m, (a.e - b.e) + q.e};
  }
  static number of_int(long long k) { return log_scale::normalised(static_cast<double>(k)); }
  static number of_double(double v) { return log_scale::normalised(v); }
  static number zero() { return {0.0, log_scale::zero_exponent}; }
  static number one() { return {1.0, 0.0}; }
};

} // namespace series
} // namespace quorvane

#endif
