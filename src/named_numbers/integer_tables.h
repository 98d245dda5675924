// The triangles of integers that users look up by name, computed exactly:
// every one of them follows
//   T(i, k) = a(i, k) T(i - 1, k) + T(i - 1, k - 1),   T(0, 0) = 1,
// with a multiplier of its own,
//   Stirling numbers of the second kind, S(i, k):        a = k
//   Stirling numbers of the first kind, unsigned, c(i, k): a = i - 1
//   Lah numbers (unsigned), L(i, k):                     a = i - 1 + k
// and the Bell numbers are the row sums of the first.
//
// The rows are natural numbers of 32-bit limbs, updated in place from k = i
// down (T(i - 1, k - 1) is still the old row's when entry k is formed), so
// one row is all the memory there is.  Every entry is then handed on as the
// double nearest to it (ties to even, +Inf from 2^1024 - 2^970 up), or as
// its logarithm, from the same 53 bits.  Nothing here depends on the
// floating-point environment but the final logarithm, which the package's
// own function computes with separately rounded operations.
#ifndef QUORVANE_INTEGER_TABLES_H
#define QUORVANE_INTEGER_TABLES_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "../arithmetic/det_math.h"

namespace quorvane {
namespace integers {

enum class table { stirling1, stirling2, lah };

// The multiplier a(i, k) of each table.
inline std::uint32_t multiplier(table t, int i, int k) {
  switch (t) {
  case table::stirling1:
    return static_cast<std::uint32_t>(i - 1);
  case table::stirling2:
    return static_cast<std::uint32_t>(k);
  default:
    return static_cast<std::uint32_t>(i - 1 + k);
  }
}

// A natural number as little-endian limbs: limb[0 .. used - 1], the top one
// nonzero (used = 0 for zero).
struct natural_view {
  const std::uint32_t *limb;
  int used;
};

// Bits p .. p + 63 of v (bits below 0 read as zeros).
inline std::uint64_t bits_at(natural_view v, long p) {
  std::uint64_t out = 0;
  for (int b = 0; b < 3; ++b) { // the three limbs that can hold the window
    const long first = (p >> 5) + b; // floor(p / 32), then the next two
    if (first < 0 || first >= v.used) {
      continue;
    }
    const long shift = first * 32 - p; // where limb `first` lands in the window
    const std::uint64_t limb = v.limb[first];
    if (shift >= 0 && shift < 64) {
      out |= limb << shift;
    } else if (shift < 0 && shift > -32) {
      out |= limb >> -shift;
    }
  }
  return out;
}

// Whether any bit of v below bit p is set.
inline bool any_below(natural_view v, long p) {
  const long full = p >> 5;
  for (long t = 0; t < full && t < v.used; ++t) {
    if (v.limb[t] != 0) {
      return true;
    }
  }
  const int rest = static_cast<int>(p & 31);
  return full < v.used && rest > 0 && (v.limb[full] & ((1u << rest) - 1u)) != 0;
}

inline int bit_length(natural_view v) {
  if (v.used == 0) {
    return 0;
  }
  std::uint32_t top = v.limb[v.used - 1];
  int bits = 32 * (v.used - 1);
  while (top != 0) {
    ++bits;
    top >>= 1;
  }
  return bits;
}

// v rounded to 53 bits, ties to even: v ~ significand * 2^exponent with
// 2^52 <= significand < 2^53.  v must be nonzero.
inline void round_to_53_bits(natural_view v, std::uint64_t *significand, long *exponent) {
  const long length = bit_length(v);
  const long low = length - 53; // the significand's lowest bit
  std::uint64_t s = bits_at(v, low) & ((std::uint64_t(1) << 53) - 1);
  if (low > 0) {
    const bool half = ((bits_at(v, low - 1) & 1u) != 0);
    const bool beyond = any_below(v, low - 1);
    if (half && (beyond || (s & 1u) != 0)) {
      ++s;
      if (s == (std::uint64_t(1) << 53)) {
        s >>= 1;
        *significand = s;
        *exponent = low + 1;
        return;
      }
    }
  }
  *significand = s;
  *exponent = low;
}

inline double from_bits(std::uint64_t b) { return det::detail::from_bits(b); }

// The double nearest to v.
inline double nearest_double(natural_view v) {
  if (v.used == 0) {
    return 0.0;
  }
  std::uint64_t s;
  long e;
  round_to_53_bits(v, &s, &e);
  const long top = e + 52; // the exponent of the leading bit
  if (top > 1023) {
    return std::numeric_limits<double>::infinity();
  }
  return from_bits((static_cast<std::uint64_t>(top + 1023) << 52) | (s & ((std::uint64_t(1) << 52) - 1)));
}

// log(v), v nonzero: the logarithm of its nearest 53-bit number, whatever
// its size.
inline double logarithm(natural_view v) {
  std::uint64_t s;
  long e;
  round_to_53_bits(v, &s, &e);
  const double m = from_bits((std::uint64_t(1023) << 52) | (s & ((std::uint64_t(1) << 52) - 1))); // in [1, 2)
  return det::log_scaled(m, e + 52);
}

// The rows of a table, one at a time, in place.
class table_rows {
public:
  table_rows(table t, int n) : table_(t) {
    // A bound on the bits of row n: each row multiplies by at most a + 1.
    long bits = 1;
    for (int i = 1; i <= n; ++i) {
      std::uint32_t most = multiplier(t, i, i) + 1u;
      while (most != 0) {
        ++bits;
        most >>= 1;
      }
    }
    width_ = static_cast<int>(bits / 32 + 2);
    limbs_.assign(static_cast<std::size_t>(n + 1) * width_, 0u);
    used_.assign(static_cast<std::size_t>(n + 1), 0);
    limbs_[0] = 1u; // T(0, 0)
    used_[0] = 1;
  }

  int row() const { return row_; }

  // Entry k of the current row.
  natural_view entry(int k) const { return {&limbs_[static_cast<std::size_t>(k) * width_], used_[k]}; }

  // From row i - 1 to row i.
  void next() {
    const int i = ++row_;
    for (int k = i; k >= 1; --k) {
      multiply_add(k, multiplier(table_, i, k));
    }
    used_[0] = 0; // T(i, 0) = 0 for i >= 1
  }

  // The number of limbs a row's entry can take.
  int width() const { return width_; }

private:
  // entry k = a * entry k + entry k - 1
  void multiply_add(int k, std::uint32_t a) {
    std::uint32_t *t = &limbs_[static_cast<std::size_t>(k) * width_];
    const std::uint32_t *below = &limbs_[static_cast<std::size_t>(k - 1) * width_];
    const int reach = used_[k] > used_[k - 1] ? used_[k] : used_[k - 1];
    std::uint64_t carry = 0;
    int l = 0;
    for (; l < reach; ++l) {
      const std::uint64_t v = static_cast<std::uint64_t>(a) * (l < used_[k] ? t[l] : 0u) +
                              (l < used_[k - 1] ? below[l] : 0u) + carry;
      t[l] = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) {
      t[l++] = static_cast<std::uint32_t>(carry);
    }
    while (l > 0 && t[l - 1] == 0) {
      --l;
    }
    used_[k] = l;
  }

  table table_;
  int width_ = 0;
  int row_ = 0;
  std::vector<std::uint32_t> limbs_;
  std::vector<int> used_;
};

// The sum of the entries of the current row: the Bell number of the row,
// for the Stirling numbers of the second kind.
inline void row_sum(const table_rows &rows, std::vector<std::uint32_t> *sum, int *used) {
  sum->assign(static_cast<std::size_t>(rows.width()) + 2, 0u);
  int top = 0;
  for (int k = 0; k <= rows.row(); ++k) {
    const natural_view v = rows.entry(k);
    std::uint64_t carry = 0;
    int l = 0;
    for (; l < v.used || (carry != 0 && l < static_cast<int>(sum->size())); ++l) {
      const std::uint64_t s = static_cast<std::uint64_t>((*sum)[l]) + (l < v.used ? v.limb[l] : 0u) + carry;
      (*sum)[l] = static_cast<std::uint32_t>(s);
      carry = s >> 32;
    }
    top = l > top ? l : top;
  }
  while (top > 0 && (*sum)[top - 1] == 0) {
    --top;
  }
  *used = top;
}

} // namespace integers
} // namespace quorvane

#endif
