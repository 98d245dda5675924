// Exact binomial coefficients for rows of Pascal's triangle past the 64-bit
// range, as multi-word unsigned integers, and their conversions: to the
// nearest double (what the recurrence multiplies by) and to decimal digits
// (what the trace prints).  Rows up to 100 also as pairs of doubles, whose
// sum is the coefficient exactly: a quicker way to the same nearest doubles.
//
// The longest input has 1030 elements and needs rows up to 1029, whose
// central coefficient C(1029, 514) has 1024 bits: 17 words of 64 bits.  Each
// entry of a row has the same number of words, enough for the row's largest
// entry.  The words are unsigned arithmetic, which wraps by definition and
// never overflows; a carry out of the top word cannot happen, because every
// entry fits in the width chosen for the last row.
#ifndef QUORVANE_EXACT_BINOMIALS_H
#define QUORVANE_EXACT_BINOMIALS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../arithmetic/ieee_ops.h"
#include "../simd/ops.h"

namespace quorvane {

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
    std::uint64_t *out = e + static_cast<std::size_t>(r / 2) * w;
    if (r % 2 == 0) { // the central entry, twice its neighbour above
      const std::uint64_t *left = out - w;
      out[1] = (left[1] << 1) | (left[0] >> 63);
      out[0] = left[0] << 1;
      out -= w;
    }
    for (; out != e; out -= w) {
      const std::uint64_t *left = out - w;
      const std::uint64_t low = left[0] + out[0];
      out[1] += left[1] + (low < out[0] ? 1 : 0);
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

// The double nearest to the 64-bit integer v, ties to even.  Its two halves
// are doubles exactly, and so is the upper one times 2^32; their sum is then
// rounded once, as every operation of the recurrence is, in the rounding
// to nearest that the computation runs under (fp_environment.h).  The
// hardware's own conversion of a 64-bit integer is avoided: on 32-bit x86
// it goes through the x87 unit and its own rounding mode.
inline double nearest_double(std::uint64_t v) { return ieee::nearest_double_of(v); }

// The double nearest to high * 2^64 + low, ties to even.  Its leading 64
// bits, with a one in their lowest bit when anything below them is set,
// round to the same 53 bits as the whole: the bits past the 53rd decide
// the rounding only by being above, at or below one half, and a set bit
// far below the half moves the value off an exact half without crossing it.
inline double nearest_double(std::uint64_t high, std::uint64_t low) {
  if (high == 0) {
    return nearest_double(low);
  }
  const int lead = bit_length(high); // the value has 64 + lead bits
  std::uint64_t top = high;
  std::uint64_t below = low;
  if (lead < 64) {
    top = (high << (64 - lead)) | (low >> lead);
    below = low << (64 - lead);
  }
  top |= below != 0 ? 1 : 0;
  return nearest_double(top) * power_of_two(lead); // exact
}

// The double nearest to the `width`-word integer v, ties to even.  Exact
// for v <= 2^53, and finite for every coefficient of rows up to 1029.
inline double nearest_double(const std::uint64_t *v, int width) {
  int top = width - 1;
  while (top > 1 && v[top] == 0) {
    --top;
  }
  if (top == 0) {
    return nearest_double(v[0]);
  }
  // The two leading words, with the words below them folded into the
  // lowest bit as above: the bits they hold lie far below the half.
  bool sticky = false;
  for (int k = top - 2; k >= 0 && !sticky; --k) {
    sticky = v[k] != 0;
  }
  return nearest_double(v[top], v[top - 1] | (sticky ? 1 : 0)) * power_of_two(64 * (top - 1));
}

// Number of significant bits of the `width`-word integer v (0 for v == 0).
inline int bit_length(const std::uint64_t *v, int width) {
  int top = width - 1;
  while (top > 0 && v[top] == 0) {
    --top;
  }
  return 64 * top + bit_length(v[top]);
}

// Bits from .. from + 52 of the `width`-word integer v, as an integer below
// 2^53; bits below bit 0 (from may be negative) read as zeros.
inline std::uint64_t bits_53_from(const std::uint64_t *v, int width, int from) {
  const std::uint64_t mask = (std::uint64_t{1} << 53) - 1;
  if (from <= -53) {
    return 0;
  }
  if (from < 0) {
    return (v[0] << -from) & mask;
  }
  const int word = from / 64, bit = from % 64;
  if (word >= width) {
    return 0;
  }
  std::uint64_t b = v[word] >> bit;
  if (bit != 0 && word + 1 < width) {
    b |= v[word + 1] << (64 - bit);
  }
  return b & mask;
}

// Rows 67 to 100 as pairs of doubles, the faster way to their nearest
// doubles: C(r, c) = high + low exactly, high the double nearest to C(r, c)
// and low the rest, an integer of at most half a unit in the last place of
// high.  Every coefficient of these rows is below 2^97, so that low is below
// 2^43 in magnitude.  Only entries 0 to r / 2 are kept; row r is in
// [r % 2], the row before it in the other half of each array.
struct binomial_pairs {
  enum { last_row = 100 }; // see coefficients.h
  int r;
  double high[2][last_row / 2 + 1];
  double low[2][last_row / 2 + 1];
};

// The pair of the 64-bit integer v: its halves are doubles exactly and so
// is the upper one times 2^32, their sum rounded once is nearest_double(v),
// and what that rounding lost is the smaller half minus what it gained
// (Dekker's fast two-sum, exact since the upper part is the larger).
inline void split_into_pair(std::uint64_t v, double &high, double &low) {
  const double upper = ieee::upper_half_of(v);
  const double lower = static_cast<double>(static_cast<std::uint32_t>(v));
  high = upper + lower;
  low = lower - (high - upper);
}

// Row `row` (its entries 0 to row / 2, below 2^63) as the start of the pairs.
inline void start_binomial_pairs(binomial_pairs &pairs, int row, const std::int64_t *entries) {
  pairs.r = row;
  for (int c = 0; c <= row / 2; ++c) {
    split_into_pair(static_cast<std::uint64_t>(entries[c]), pairs.high[row % 2][c],
                    pairs.low[row % 2][c]);
  }
}

// C(r, c) = x + y with x = C(r - 1, c - 1) <= y = C(r - 1, c), for c <=
// (r - 1) / 2, from their pairs, in the arithmetic of T (double, or a vector
// of doubles entry by entry):
//   s = high(y) + high(x), and e = high(x) - (s - high(y)) is what that
//     rounding lost, exactly (fast two-sum: high(y) >= high(x));
//   u = (e + low(x)) + low(y) is exact: three integers below 2^43 in
//     magnitude, and so their sums;
//   s + u is then C(r, c) exactly, so that its rounding is the nearest
//     double, and u - (high - s) what this rounding lost, exactly (fast
//     two-sum again: u is tiny beside s).
// Every operation is an addition or a subtraction, each rounded on its own
// to nearest: the same bits wherever doubles are IEEE ones.
template <class T> inline void pascal_pair(T high_x, T low_x, T high_y, T low_y, T &high, T &low) {
  const T s = high_y + high_x;
  const T e = high_x - (s - high_y);
  const T u = (e + low_x) + low_y;
  high = s + u;
  low = u - (high - s);
}

// The next row of the pairs, from the row before: entry 0 is 1, entries 1
// to (r - 1) / 2 by Pascal's rule, and when r is even the central entry,
// twice its neighbour above (C(r - 1, r / 2 - 1) = C(r - 1, r / 2)),
// exactly.
inline void next_binomial_pairs(binomial_pairs &pairs) {
  const int r = ++pairs.r;
  const double *high_above = pairs.high[(r - 1) % 2];
  const double *low_above = pairs.low[(r - 1) % 2];
  double *high = pairs.high[r % 2];
  double *low = pairs.low[r % 2];
  high[0] = 1.0;
  low[0] = 0.0;
  const int last = (r - 1) / 2;
  int c = 1;
#if QUORVANE_VECTOR_TYPES
  typedef simd::portable_ops two;
  for (; c + 1 <= last; c += 2) {
    two::V h, l;
    pascal_pair(two::load(high_above + c - 1), two::load(low_above + c - 1),
                two::load(high_above + c), two::load(low_above + c), h, l);
    two::store(high + c, h);
    two::store(low + c, l);
  }
#endif
  for (; c <= last; ++c) {
    pascal_pair(high_above[c - 1], low_above[c - 1], high_above[c], low_above[c], high[c], low[c]);
  }
  if (r % 2 == 0) {
    high[r / 2] = high_above[r / 2 - 1] + high_above[r / 2 - 1];
    low[r / 2] = low_above[r / 2 - 1] + low_above[r / 2 - 1];
  }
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

} // namespace quorvane

#endif
