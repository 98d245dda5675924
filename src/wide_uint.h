// Unsigned integers of up to 128 bits, just enough arithmetic for exact
// binomial coefficients: the largest one the package needs, C(100, 50), is
// about 1.01e29 < 2^97, well past 64 bits.
//
// Two 64-bit words rather than a compiler's __int128 so that the code means
// the same thing on every compiler and target; everything here is unsigned
// arithmetic, which wraps by definition and never overflows.
#ifndef QUORVANE_WIDE_UINT_H
#define QUORVANE_WIDE_UINT_H

#include <cstdint>
#include <cstring>
#include <string>

struct wide_uint {
  std::uint64_t hi;
  std::uint64_t lo;
};

inline wide_uint wide_from(std::uint64_t v) { return wide_uint{0, v}; }

inline wide_uint wide_add(wide_uint a, wide_uint b) {
  const std::uint64_t lo = a.lo + b.lo;
  const std::uint64_t carry = lo < a.lo ? 1 : 0;
  return wide_uint{a.hi + b.hi + carry, lo};
}

// Number of significant bits of v (0 for v == 0).
inline int bit_length(std::uint64_t v) {
#if defined(__GNUC__)
  return v == 0 ? 0 : 64 - __builtin_clzll(v);
#else
  int bits = 0;
  for (; v != 0; v >>= 1) {
    ++bits;
  }
  return bits;
#endif
}

// 2^e as a double, for 0 <= e < 1024, built from its bits.
inline double power_of_two(int e) {
  const std::uint64_t bits = static_cast<std::uint64_t>(1023 + e) << 52;
  double p;
  std::memcpy(&p, &bits, sizeof p);
  return p;
}

// The double nearest to v, ties to even, by integer arithmetic alone: the
// hardware conversion of a 64-bit integer is only required to pick one of the
// two neighbours, and doubles are exact up to 2^53 only.  Valid for
// v < 2^117 (the shift below stays under 64), far beyond what is needed.
inline double wide_to_double(wide_uint v) {
  const int bits = v.hi != 0 ? 64 + bit_length(v.hi) : bit_length(v.lo);
  if (bits <= 53) {
    return static_cast<double>(v.lo); // exactly representable
  }
  const int shift = bits - 53; // 1 <= shift < 64
  std::uint64_t mantissa = (v.lo >> shift) | (v.hi << (64 - shift));
  const std::uint64_t rest = v.lo & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (mantissa & 1) != 0)) {
    ++mantissa; // may reach 2^53, still exact
  }
  return static_cast<double>(mantissa) * power_of_two(shift); // exact
}

// Decimal digits of v.
inline std::string wide_to_decimal(wide_uint v) {
  if (v.hi == 0) {
    return std::to_string(v.lo);
  }
  // Long division by 10 over four 32-bit limbs, most significant first.
  std::uint64_t limb[4] = {v.hi >> 32, v.hi & 0xffffffffu, v.lo >> 32, v.lo & 0xffffffffu};
  std::string reversed;
  bool nonzero = true;
  while (nonzero) {
    std::uint64_t remainder = 0;
    nonzero = false;
    for (std::uint64_t &l : limb) {
      const std::uint64_t cur = (remainder << 32) | l;
      l = cur / 10;
      remainder = cur % 10;
      nonzero = nonzero || l != 0;
    }
    reversed.push_back(static_cast<char>('0' + remainder));
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

#endif
