// The correctly rounded mode's small tools: the bits of doubles, R's NA,
// the lowest set bit, and the pacing of interrupt checks.
#ifndef QUORVANE_CORRECT_NUMBERS_H
#define QUORVANE_CORRECT_NUMBERS_H

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "../arithmetic/ieee_ops.h"
#include "gmp_memory.h"

namespace quorvane {
namespace correct {

// The fraction of a computation done, for checks that show progress (a
// progress::meter has report()); a plain check has nowhere to show it.
template <class Check> auto report(Check &check, double fraction, int) -> decltype(check.report(fraction)) {
  return check.report(fraction);
}
template <class Check> void report(Check &, double, long) {}
template <class Check> void report(Check &check, double fraction) { report(check, fraction, 0); }

// Pacing of interrupt checks: the caller's check runs once two
// milliseconds of work have passed, whatever the cost of one step (an MPFR
// product at 50,000 bits costs a thousand times one at 128).  Reading the
// clock costs about as much as a step at low precision, so it is read
// every 32 steps: a few milliseconds apart even at tens of thousands of
// bits.
template <class Check> class pacer {
public:
  explicit pacer(Check &check) : check_(check), last_(clock::now()) {}
  void step() {
    if (++steps_ % 32 == 0) {
      const clock::time_point now = clock::now();
      if (now - last_ > std::chrono::milliseconds(2)) {
        check_();
        gmp_memory::throw_if_failed();
        last_ = clock::now();
      }
    }
  }
  void report(double fraction) { correct::report(check_, fraction); }

private:
  typedef std::chrono::steady_clock clock;
  Check &check_;
  clock::time_point last_;
  unsigned steps_ = 0;
};

// Bits of doubles.

inline std::uint64_t bits_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// The exponent q of a finite nonzero v, 2^q <= |v| < 2^(q + 1).
inline int exponent_of(double v) {
  const int field = static_cast<int>((bits_of(v) >> 52) & 0x7ff);
  if (field != 0) {
    return field - 1023;
  }
  int q; // subnormal
  (void)std::frexp(v, &q);
  return q - 1;
}

// v 2^q rounded as IEEE arithmetic rounds it (std::ldexp), by one product
// where 2^q is a double.
inline double times_power_of_two(double v, int q) {
  if (q >= -1022 && q <= 1023) {
    return ieee::opaque(v * from_bits(static_cast<std::uint64_t>(q + 1023) << 52));
  }
  return std::ldexp(v, q);
}

// R's NA is a NaN whose lower word is 1954; R_IsNA() asks exactly that.
inline bool is_r_na(double v) { return std::isnan(v) && (bits_of(v) & 0xffffffffu) == 1954u; }

// Exponent of the lowest set bit of a finite nonzero double v: v is an odd
// integer times 2^lsb(v).
inline int lsb(double v) {
  const std::uint64_t b = bits_of(v);
  const int field = static_cast<int>((b >> 52) & 0x7ff);
  std::uint64_t mantissa = b & ((std::uint64_t{1} << 52) - 1);
  int e = -1074; // subnormal: mantissa * 2^-1074
  if (field != 0) {
    mantissa |= std::uint64_t{1} << 52;
    e = field - 1075;
  }
  int zeros = 0;
  while ((mantissa & 1u) == 0) {
    mantissa >>= 1;
    ++zeros;
  }
  return e + zeros;
}

} // namespace correct
} // namespace quorvane

#endif
