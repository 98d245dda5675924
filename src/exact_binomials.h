// Exact binomial coefficients for rows of Pascal's triangle past the 64-bit
// range, as multi-word unsigned integers, and their conversions: to the
// nearest double (what the recurrence multiplies by) and to decimal digits
// (what the trace prints).
//
// The longest input has 1030 elements and needs rows up to 1029, whose
// central coefficient C(1029, 514) has 1024 bits: 17 words of 64 bits.  Each
// entry of a row has the same number of words, enough for the row's largest
// entry.  Everything here is unsigned arithmetic, which wraps by definition
// and never overflows; a carry out of the top word cannot happen, because
// every entry fits in the width chosen for the last row.
#ifndef QUORVANE_EXACT_BINOMIALS_H
#define QUORVANE_EXACT_BINOMIALS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One row C(r, 0..r): entry c in words [c * width, (c + 1) * width), least
// significant word first.  Only entries 0 to r / 2 are kept: the rest follow
// by symmetry.
struct binomial_row {
  int r;
  int width;
  std::vector<std::uint64_t> words;
  const std::uint64_t *entry(int c) const {
    return words.data() + static_cast<std::size_t>(std::min(c, r - c)) * width;
  }
};

// Words needed for every entry of row r, C(r, c) < 2^r; and so for every
// entry of rows up to r.
inline int binomial_words(int r) { return r / 64 + 1; }

// Row r from row r - 1, in place: C(r, c) = C(r - 1, c - 1) + C(r - 1, c).
// Right to left, so that entry c - 1 still holds row r - 1 when entry c is
// formed.  When r is even the central entry C(r, r / 2) is twice C(r - 1,
// r / 2 - 1), its two neighbours above being equal.  Only the words that row
// r can use are added.
inline void next_binomial_row(binomial_row &row) {
  const int r = ++row.r;
  const int w = row.width;
  const int used = std::min(w, binomial_words(r));
  std::uint64_t *e = row.words.data();
  if (used == 2) { // rows 64 to 127, the common case: the same sums, unrolled
    for (int c = r / 2; c >= 1; --c) {
      const std::uint64_t *left = e + static_cast<std::size_t>(c - 1) * w;
      const std::uint64_t *right = c <= (r - 1) / 2 ? e + static_cast<std::size_t>(c) * w : left;
      std::uint64_t *out = e + static_cast<std::size_t>(c) * w;
      const std::uint64_t low = left[0] + right[0];
      out[1] = left[1] + right[1] + (low < left[0] ? 1 : 0);
      out[0] = low;
    }
    return;
  }
  for (int c = r / 2; c >= 1; --c) {
    const std::uint64_t *left = e + static_cast<std::size_t>(c - 1) * w;
    const std::uint64_t *right = c <= (r - 1) / 2 ? e + static_cast<std::size_t>(c) * w : left;
    std::uint64_t *out = e + static_cast<std::size_t>(c) * w;
    std::uint64_t carry = 0;
    for (int k = 0; k < used; ++k) {
      const std::uint64_t a = left[k];
      const std::uint64_t sum = a + right[k];
      const std::uint64_t with_carry = sum + carry;
      carry = (sum < a ? 1 : 0) + (with_carry < sum ? 1 : 0);
      out[k] = with_carry;
    }
  }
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

// The double nearest to the integer m * 2^shift + rest * 2^(shift - 64),
// where m < 2^54 has its leading one at bit 52 or 53 and `rest` holds the
// bits below m, top-aligned; `sticky` says whether anything below those is
// set.  Ties go to even.  Integer arithmetic alone: the hardware conversion
// of a 64-bit integer follows the rounding mode, and on some targets is
// only required to pick one of the two neighbours.
inline double round_to_double(std::uint64_t m, std::uint64_t rest, bool sticky, int shift) {
  const std::uint64_t half = rest >> 63;
  const std::uint64_t above_half = (rest << 1) != 0 || sticky ? 1 : 0;
  m += half & (above_half | (m & 1)); // may reach 2^53, still exact
  return static_cast<double>(static_cast<std::int64_t>(m)) * power_of_two(shift); // exact
}

// The double nearest to the `width`-word integer v, ties to even.  Exact
// for v <= 2^53, and finite for every coefficient of rows up to 1029.
inline double nearest_double(const std::uint64_t *v, int width) {
  int top = width - 1;
  while (top > 0 && v[top] == 0) {
    --top;
  }
  if (top == 0) {
    if (v[0] <= (std::uint64_t{1} << 53)) {
      return static_cast<double>(static_cast<std::int64_t>(v[0])); // exactly representable
    }
    const int shift = bit_length(v[0]) - 53; // 1..11
    return round_to_double(v[0] >> shift, v[0] << (64 - shift), false, shift);
  }
  // The 64 bits from the leading one down: the mantissa is their top 53
  // bits, the rest goes with the words below.
  const int lead = bit_length(v[top]);
  std::uint64_t window = v[top] << (64 - lead);
  std::uint64_t below = 0; // the bits of v[top - 1] that the window leaves
  if (lead < 64) {
    window |= v[top - 1] >> lead;
    below = v[top - 1] << (64 - lead);
  } else {
    below = v[top - 1];
  }
  bool sticky = below != 0;
  for (int k = top - 2; k >= 0 && !sticky; --k) {
    sticky = v[k] != 0;
  }
  const int shift = 64 * top + lead - 53;
  return round_to_double(window >> 11, window << 53, sticky, shift);
}

// Decimal digits of the `width`-word integer v.
inline std::string to_decimal(const std::uint64_t *v, int width) {
  // Long division by 10^9 over 32-bit limbs, most significant first.
  std::vector<std::uint64_t> limbs;
  for (int k = width - 1; k >= 0; --k) {
    limbs.push_back(v[k] >> 32);
    limbs.push_back(v[k] & 0xffffffffu);
  }
  const std::uint64_t chunk = 1000000000u;
  std::vector<std::uint32_t> chunks; // base 10^9 digits, least significant first
  bool nonzero = true;
  while (nonzero) {
    std::uint64_t remainder = 0;
    nonzero = false;
    for (std::uint64_t &l : limbs) {
      const std::uint64_t cur = (remainder << 32) | l;
      l = cur / chunk;
      remainder = cur % chunk;
      nonzero = nonzero || l != 0;
    }
    chunks.push_back(static_cast<std::uint32_t>(remainder));
  }
  std::string digits = std::to_string(chunks.back());
  for (int k = static_cast<int>(chunks.size()) - 2; k >= 0; --k) {
    const std::string part = std::to_string(chunks[k]);
    digits.append(9 - part.size(), '0').append(part);
  }
  return digits;
}

#endif
