// Rows of Pascal's triangle in 64-bit integers, several entries at a time:
// the refill of the coefficient table C, which every call makes in full.
//
// Row r from row r - 1: out[c] = prev[c - 1] + prev[c] for c = 1..r - 1.
// The sums are formed without sign, where two entries of at most 2^63 - 1
// cannot wrap, and an entry above 2^63 - 1 (its sign bit set) is replaced by
// 2^63 - 1: the table saturates past row 66 instead of overflowing.  For rows
// up to 66 no sum reaches the sign bit, so saturating them too changes
// nothing, and one loop serves every row.
//
// Vectors of four entries on x86-64 processors with AVX2, two elsewhere
// where the compiler has vector types, one at a time otherwise; all give the
// same integers.
#ifndef QUORVANE_PASCAL_ROWS_H
#define QUORVANE_PASCAL_ROWS_H

#include <cstdint>
#include <cstring>

#include "bell_kernels.h" // for the processor's features

namespace pascal_rows {

const std::uint64_t largest = 0x7fffffffffffffffu;

inline std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s > largest ? largest : s;
}

#if defined(__GNUC__)

// The body of a vector build: V is a vector type of W unsigned 64-bit
// integers.  The entries past the last full vector are done one by one.
#define QUORVANE_DEFINE_PASCAL_ROW(NAME, ATTR, W)                                                  \
  ATTR inline void NAME(const std::int64_t *prev, std::int64_t *out, int r) {                      \
    typedef std::uint64_t V __attribute__((vector_size(W * sizeof(std::uint64_t))));               \
    const V top = largest - V{};                                                                   \
    int c = 1;                                                                                     \
    for (; c + W <= r; c += W) {                                                                   \
      V left, right;                                                                               \
      std::memcpy(&left, prev + c - 1, sizeof left);                                               \
      std::memcpy(&right, prev + c, sizeof right);                                                 \
      const V s = left + right;                                                                    \
      const V over = reinterpret_cast<V>(s > top); /* all ones where saturated */                  \
      const V entry = (s & ~over) | (top & over);                                                  \
      std::memcpy(out + c, &entry, sizeof entry);                                                  \
    }                                                                                              \
    for (; c < r; ++c) {                                                                           \
      out[c] = static_cast<std::int64_t>(saturated_sum(static_cast<std::uint64_t>(prev[c - 1]),    \
                                                       static_cast<std::uint64_t>(prev[c])));      \
    }                                                                                              \
  }

QUORVANE_DEFINE_PASCAL_ROW(row_portable, , 2)

#if QUORVANE_X86_KERNELS
// Row r in vectors of four at c = 1, 5, 9, ..., the same columns in every
// row, so that each load of the row above reads exactly what one store of
// that row wrote, and the processor forwards it from the store instead of
// waiting for the store to reach the cache.  The left neighbours,
// prev[c - 1 .. c + 2], are put together from two such loads in registers.
// The last vector runs past the diagonal, where Pascal's rule on the zeros
// above it gives C(r, r) = 1 and zeros again: row r - 1 is zero past its own
// diagonal (the table is zero at load and only zeros are ever written
// there).  Every c is at most r <= 100, so that c + 3 stays in the row.
__attribute__((target("avx2"))) inline void row_avx2(const std::int64_t *prev, std::int64_t *out,
                                                     int r) {
  const __m256i top = _mm256_set1_epi64x(static_cast<long long>(largest));
  __m256i before = _mm256_set_epi64x(prev[0], 0, 0, 0); // prev[c - 4 .. c - 1], for c = 1
  for (int c = 1; c <= r; c += 4) {
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(prev + c));
    const __m256i halves = _mm256_permute2x128_si256(before, right, 0x21);
    const __m256i left = _mm256_alignr_epi8(right, halves, 8); // prev[c - 1 .. c + 2]
    const __m256i s = _mm256_add_epi64(left, right);
    const __m256i over = _mm256_cmpgt_epi64(_mm256_setzero_si256(), s); // sign bit set
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + c), _mm256_blendv_epi8(s, top, over));
    before = right;
  }
}
#endif

#else

inline void row_portable(const std::int64_t *prev, std::int64_t *out, int r) {
  for (int c = 1; c < r; ++c) {
    out[c] = static_cast<std::int64_t>(saturated_sum(static_cast<std::uint64_t>(prev[c - 1]),
                                                     static_cast<std::uint64_t>(prev[c])));
  }
}

#endif

// Rows 2 to rows - 1 of a table whose rows are `stride` entries apart and
// whose rows 0 and 1 and both ends of every row are already set.  The AVX2
// build needs rows == stride == 101 and the table zero past the diagonal.
inline void fill(std::int64_t *table, int rows, int stride) {
#if QUORVANE_X86_KERNELS
  if (bell_kernels::bell_row_path() == bell_kernels::path_avx2) {
    for (int r = 2; r < rows; ++r) {
      row_avx2(table + (r - 1) * stride, table + r * stride, r);
    }
    return;
  }
#endif
  for (int r = 2; r < rows; ++r) {
    row_portable(table + (r - 1) * stride, table + r * stride, r);
  }
}

} // namespace pascal_rows

#endif
