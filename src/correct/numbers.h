// The correctly rounded mode's small tools: the bits of doubles, R's NA,
// the lowest set bit, and the pacing of interrupt checks.
#ifndef QUORVANE_CORRECT_NUMBERS_H
#define QUORVANE_CORRECT_NUMBERS_H

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quorvane {
namespace correct {

// The fraction of a computation done, for checks that show progress (a
// progress::meter has report()); a plain check has nowhere to show it.
template <class Check> auto report(Check &check, double fraction, int) -> decltype(check.report(fraction)) {
  return check.report(fraction);
}
template <class Check> void report(Check &, double, long) {}
template <class Check> void report(Check &check, double fraction) { report(check, fraction, 0); }

// Pacing of interrupt checks: the caller's check runs at least every two
// milliseconds of work, whatever the cost of one step (an MPFR product at
// 50,000 bits costs a thousand times one at 64).  Reading the clock costs
// about as much as a few steps at low precision, so it is read every 8.
template <class Check> class pacer {
public:
  explicit pacer(Check &check) : check_(check), last_(clock::now()) {}
  void step() {
    if (++steps_ % 8 == 0) {
      const clock::time_point now = clock::now();
      if (now - last_ > std::chrono::milliseconds(2)) {
        check_();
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
