// A row of Pascal's triangle in 64-bit integers, for the refill of the
// coefficient table C that every call makes in full: row r from row r - 1,
// out[c] = prev[c - 1] + prev[c].
//
// No include guard: kernels.h includes this body once per instruction set,
// inside that set's target region and namespace, where `ops` names its
// operations (ops.h).
//
// W entries at a time at c = 1, 1 + W, 1 + 2W, ...  The last vector runs
// past the diagonal, where Pascal's rule on the zeros above it gives
// C(r, r) = 1 and zeros again: row r - 1 is zero past its own diagonal (the
// table is zero at load and only zeros are ever written there), and every
// c + W - 1 is at most 100, so that the vector stays in its row of 101.
// The sums are formed without sign, where two entries of at most 2^63 - 1
// cannot wrap, and an entry above 2^63 - 1 is replaced by 2^63 - 1: the
// table saturates past row 66 instead of overflowing.  For rows up to 66 no
// sum reaches the sign bit, so saturating them too changes nothing.
inline void pascal_row(const std::int64_t *prev, std::int64_t *out, int r) {
  ops::U before = ops::before_first(prev);
  for (int c = 1; c <= r; c += ops::W) {
    const ops::U right = ops::load_int(prev + c);
    const ops::U left = ops::left_neighbours(before, right, prev, c);
    ops::store_int(out + c, ops::saturated_sum(left, right));
    before = right;
  }
}
