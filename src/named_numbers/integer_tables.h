// The triangles of integers that users look up by name, computed exactly:
// every one of them follows
//   T(i, k) = a(i, k) T(i - 1, k) + T(i - 1, k - 1),   T(0, 0) = 1,
// with a multiplier of its own,
//   Stirling numbers of the second kind, S(i, k):        a = k
//   Stirling numbers of the first kind, unsigned, c(i, k): a = i - 1
//   Lah numbers (unsigned), L(i, k):                     a = i - 1 + k
// and the Bell numbers are the row sums of the first.
//
// The rows are natural numbers of 64-bit words, updated in place from k = i
// down (T(i - 1, k - 1) is still the old row's when entry k is formed), so
// one row is all the memory there is; a row may stop at a column, when no
// later column is asked for.  Every entry is then handed on as the double
// nearest to it (ties to even, +Inf from 2^1024 - 2^970 up), as its
// logarithm from the same 53 bits, or as the integer itself.  Nothing here
// depends on the floating-point environment but the final logarithm, which
// the package's own function computes with separately rounded operations.
#ifndef QUORVANE_INTEGER_TABLES_H
#define QUORVANE_INTEGER_TABLES_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "../arithmetic/det_math.h"

namespace quorvane {
namespace integers {

typedef std::uint64_t word;

enum class table { stirling1, stirling2, lah };

// The multiplier a(i, k) of each table (below 2^32 for every order an int
// holds).
inline word multiplier(table t, int i, int k) {
  switch (t) {
  case table::stirling1:
    return static_cast<word>(i - 1);
  case table::stirling2:
    return static_cast<word>(k);
  default:
    return static_cast<word>(i - 1) + static_cast<word>(k);
  }
}

// a * x + add + *carry, the low word returned and the high one left in
// *carry; a < 2^32, so the high word is below 2^32 too.
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 double_word;
inline word multiply_add(word a, word x, word add, word *carry) {
  const double_word v = static_cast<double_word>(a) * x + add + *carry;
  *carry = static_cast<word>(v >> 64);
  return static_cast<word>(v);
}
#else
inline word multiply_add(word a, word x, word add, word *carry) {
  const word low = a * (x & 0xffffffffu), high = a * (x >> 32); // each below 2^64
  word r = low + (high << 32);
  word c = (r < low ? 1u : 0u) + (high >> 32);
  r += add;
  c += r < add ? 1u : 0u;
  r += *carry;
  c += r < *carry ? 1u : 0u;
  *carry = c;
  return r;
}
#endif

// The bits of w, at least 1 (w > 0).
inline int bit_count(word w) {
#if defined(__GNUC__)
  return 64 - __builtin_clzll(w);
#else
  int bits = 0;
  for (; w != 0; w >>= 1) {
    ++bits;
  }
  return bits;
#endif
}

// A natural number as little-endian words: word[0 .. used - 1], the top one
// nonzero (used = 0 for zero).
struct natural_view {
  const word *words;
  int used;
};

// Bits p .. p + 63 of v (bits below 0 read as zeros).
inline word bits_at(natural_view v, long p) {
  if (p < 0) {
    return p <= -64 || v.used == 0 ? 0 : v.words[0] << -p;
  }
  const long at = p >> 6;
  const int shift = static_cast<int>(p & 63);
  const word low = at < v.used ? v.words[at] : 0;
  const word high = at + 1 < v.used ? v.words[at + 1] : 0;
  return shift == 0 ? low : (low >> shift) | (high << (64 - shift));
}

// Whether any bit of v below bit p is set.
inline bool any_below(natural_view v, long p) {
  const long full = p >> 6;
  for (long t = 0; t < full && t < v.used; ++t) {
    if (v.words[t] != 0) {
      return true;
    }
  }
  const int rest = static_cast<int>(p & 63);
  return full < v.used && rest > 0 && (v.words[full] & ((word(1) << rest) - 1u)) != 0;
}

inline long bit_length(natural_view v) {
  if (v.used == 0) {
    return 0;
  }
  word top = v.words[v.used - 1];
  long bits = 64L * (v.used - 1);
  while (top != 0) {
    ++bits;
    top >>= 1;
  }
  return bits;
}

// v rounded to 53 bits, ties to even: v ~ significand * 2^exponent with
// 2^52 <= significand < 2^53.  v must be nonzero.
inline void round_to_53_bits(natural_view v, word *significand, long *exponent) {
  const long length = bit_length(v);
  const long low = length - 53; // the significand's lowest bit
  word s = bits_at(v, low) & ((word(1) << 53) - 1);
  if (low > 0) {
    const bool half = ((bits_at(v, low - 1) & 1u) != 0);
    const bool beyond = any_below(v, low - 1);
    if (half && (beyond || (s & 1u) != 0)) {
      ++s;
      if (s == (word(1) << 53)) {
        *significand = s >> 1;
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
  word s;
  long e;
  round_to_53_bits(v, &s, &e);
  const long top = e + 52; // the exponent of the leading bit
  if (top > 1023) {
    return std::numeric_limits<double>::infinity();
  }
  return from_bits((static_cast<std::uint64_t>(top + 1023) << 52) | (s & ((word(1) << 52) - 1)));
}

// log(v), v nonzero: the logarithm of its nearest 53-bit number, whatever
// its size.
inline double logarithm(natural_view v) {
  word s;
  long e;
  round_to_53_bits(v, &s, &e);
  const double m = from_bits((std::uint64_t(1023) << 52) | (s & ((word(1) << 52) - 1))); // in [1, 2)
  return det::log_scaled(m, e + 52);
}

// The rows of a table, one at a time, in place: columns 0 .. columns - 1
// of each row (all of them while the row is shorter).
class table_rows {
public:
  table_rows(table t, int n, int columns) : table_(t), columns_(columns) {
    width_ = width(t, n, columns);
    words_.assign(static_cast<std::size_t>(columns) * width_, 0u);
    used_.assign(static_cast<std::size_t>(columns), 0);
    words_[0] = 1u; // T(0, 0)
    used_[0] = 1;
  }

  int row() const { return row_; }

  // The columns the current row has: 0 .. last().
  int last() const { return row_ < columns_ - 1 ? row_ : columns_ - 1; }

  // Entry k of the current row, k <= last().
  natural_view entry(int k) const { return {&words_[static_cast<std::size_t>(k) * width_], used_[k]}; }

  // From row i - 1 to row i.
  void next() { advance(1); }

  // From row i to row i + steps, the rows between not kept.  One row at a
  // time, each step would read the whole row from memory once it outgrows
  // the caches; instead a wavefront sweeps the columns downwards, taking
  // `steps` consecutive columns each one row further, the lowest first:
  // where the sweep stands at k, column k + r - 1 goes from row i + r - 1
  // to row i + r (r = 1 .. steps), from itself and from column k + r - 2,
  // which this sweep position has just taken to row i + r - 1 and the next
  // will take further.  Every entry is formed by the same operations as
  // row by row: only the order in which entries are formed differs.
  // tick(words) is called at every sweep position.
  template <class Tick> void advance(int steps, Tick tick) {
    const int i = row_;
    const int top = i + steps < columns_ - 1 ? i + steps : columns_ - 1; // the last column at row i + steps
    for (int k = top; k >= 1 - steps; --k) {
      std::int64_t words = 0;
      for (int r = 1; r <= steps; ++r) {
        const int c = k + r - 1;
        if (c > top) {
          break;
        }
        if (c < 0) {
          continue;
        }
        if (c == 0) {
          used_[0] = 0; // T(j, 0) = 0 for j >= 1
          continue;
        }
        multiply_add_below(c, multiplier(table_, i + r, c));
        words += used_[c];
      }
      tick(words);
    }
    row_ = i + steps;
  }
  void advance(int steps) {
    advance(steps, [](std::int64_t) {});
  }

  // The rows a wavefront takes at once: as many columns as fit in about
  // 256 kB, between 1 and 64.
  int steps_in_cache() const {
    const int steps = static_cast<int>((std::int64_t(1) << 15) / width_);
    return steps < 1 ? 1 : steps > 64 ? 64 : steps;
  }

  // The number of words a row's entry can take.
  int width() const { return width_; }

  // That of rows up to n, std::bad_alloc where `columns` of them would not
  // fit in any machine's memory.
  static int width(table t, int n, int columns) {
    // A bound on the bits of row n: each row multiplies by at most a + 1.
    const double most_words = static_cast<double>(PTRDIFF_MAX / 16) / columns;
    long long bits = 1;
    for (int i = 1; i <= n; ++i) {
      bits += bit_count(multiplier(t, i, i) + 1u);
      if (static_cast<double>(bits) / 64 > most_words) {
        throw std::bad_alloc();
      }
    }
    return static_cast<int>(bits / 64 + 2);
  }

private:
  // entry k = a * entry k + entry k - 1
  void multiply_add_below(int k, word a) {
    word *t = &words_[static_cast<std::size_t>(k) * width_];
    const word *below = &words_[static_cast<std::size_t>(k - 1) * width_];
    const int own = used_[k], under = used_[k - 1];
    const int both = own < under ? own : under;
    word carry = 0;
    int l = 0;
    for (; l < both; ++l) {
      t[l] = multiply_add(a, t[l], below[l], &carry);
    }
    for (; l < own; ++l) {
      t[l] = multiply_add(a, t[l], 0, &carry);
    }
    for (; l < under; ++l) {
      t[l] = below[l] + carry;
      carry = t[l] < carry ? 1u : 0u;
    }
    if (carry != 0) {
      t[l++] = carry;
    }
    while (l > 0 && t[l - 1] == 0) {
      --l;
    }
    used_[k] = l;
  }

  table table_;
  int columns_;
  int width_ = 0;
  int row_ = 0;
  std::vector<word> words_;
  std::vector<int> used_;
};

// s += v, s of room enough (zeros above its used words).
inline void add_into(word *s, int *used, natural_view v) {
  word carry = 0;
  int l = 0;
  for (; l < v.used; ++l) {
    const word a = s[l] + carry;
    carry = a < carry ? 1u : 0u;
    s[l] = a + v.words[l];
    carry += s[l] < a ? 1u : 0u;
  }
  for (; carry != 0; ++l) {
    s[l] += carry;
    carry = s[l] < carry ? 1u : 0u;
  }
  *used = l > *used ? l : *used;
}

// The sum of the entries of the current row, which must have all its
// columns: the Bell number of the row, for the Stirling numbers of the
// second kind.
inline natural_view row_sum(const table_rows &rows, std::vector<word> *sum) {
  sum->assign(static_cast<std::size_t>(rows.width()) + 2, 0u);
  int top = 0;
  for (int k = 0; k <= rows.last(); ++k) {
    add_into(sum->data(), &top, rows.entry(k));
  }
  return {sum->data(), top};
}

} // namespace integers
} // namespace quorvane

#endif
