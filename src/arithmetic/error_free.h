// Error-free transformations of doubles, for the correctly rounded mode:
// sums and products whose rounding errors are recovered exactly.
#ifndef QUORVANE_ERROR_FREE_H
#define QUORVANE_ERROR_FREE_H

#include "ieee_ops.h"

namespace quorvane {
namespace correct {

// Error-free transformations.  Every product goes through ieee::opaque(),
// so that no compiler contracts it with the addition that follows (a fused
// multiply-add chosen by the compiler would compute some a * b - c exactly
// and others not, and the transformations' proofs assume separately rounded
// operations); the sums are plain, which no flag short of -ffast-math
// reorders.  T is double or a vector of doubles, entry by entry.  The row
// sums' vector kernels (simd/dd_row.h) do the same lane by lane, and where
// the processor has FMA they form the error of a product p = a * b as the
// one fused a * b - p, exact and so the double two_product() gives.

const double u = 1.0 / 9007199254740992.0; // 2^-53, the unit roundoff
const double splitter = 134217729.0;       // 2^27 + 1

// a = hi + lo exactly, each with at most 26 significant bits (Dekker); no
// overflow for |a| < 2^996.
template <class T> QUORVANE_INLINE void split(T a, T &hi, T &lo) {
  const T c = ieee::opaque(a * splitter);
  hi = c - (c - a);
  lo = a - hi;
}

// s + e = a + b exactly (Knuth), whatever the magnitudes, barring overflow.
template <class T> QUORVANE_INLINE void two_sum(T a, T b, T &s, T &e) {
  s = a + b;
  const T bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}

// p + e = a * b exactly (Dekker), from the splits of a and b, when the
// exponents of a and b add up to -969 or more (every partial product is
// then a multiple of 2^-1074 of at most 53 bits) and nothing overflows.
template <class T>
QUORVANE_INLINE void two_product(T a, T a_hi, T a_lo, T b, T b_hi, T b_lo, T &p, T &e) {
  p = ieee::opaque(a * b);
  e = ieee::opaque(a_hi * b_hi) - p;
  e = e + ieee::opaque(a_hi * b_lo);
  e = e + ieee::opaque(a_lo * b_hi);
  e = e + ieee::opaque(a_lo * b_lo);
}

} // namespace correct
} // namespace quorvane

#endif
