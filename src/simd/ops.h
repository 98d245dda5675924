// The operations of each instruction set that the kernels are written in:
// a vector type V of W doubles with its loads, stores, products, sums,
// differences, quotients, magnitudes, maxima, comparisons and powers of
// two, the transpose of a block of W x W, the scalar product and sum, and
// the 64-bit integer vectors of the Pascal rows.  Three sets: portable (the compiler's own vector type of two
// doubles, or plain scalars where it has none), SSE2 and AVX2, the last two
// for x86-64 only.  Every product and sum is one rounded operation with its
// operands in the order written (ieee_ops.h), so every set gives the bits of
// scalar code.
//
// The kernel bodies (bell_row.h, weigh.h, pascal_row.h) see one of these as
// `ops`; kernels.h compiles them once per set.
#ifndef QUORVANE_SIMD_OPS_H
#define QUORVANE_SIMD_OPS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../arithmetic/ieee_ops.h"

namespace quorvane {
namespace simd {

const std::uint64_t largest_int64 = 0x7fffffffffffffffu;

// Exponents as doubles, for the correct mode's scaled numbers: larger(a, b)
// is the larger of two (never NaN), and power_of_two(b) is 2^d from
// b = d + exponent_magic, for an integer d from -1022 to 0, and +0 for
// d = -1023.  b holds d + 1023 in its lowest bits, which the shift moves
// into the exponent field, leaving a zero fraction and sign (it does so for
// any d up to 1023).  exponent_of(a) is the other way: q + exponent_magic
// for a normal a, 2^q <= |a| < 2^(q + 1), the exponent field of a put into
// the lowest bits of 2^52.  all_less(a, b) says whether a < b in every lane
// (never where a lane is NaN).
const double exponent_magic = 0x1p52 + 1023;
const std::uint64_t exponent_field = 0x7ff, bits_of_two_to_52 = 0x4330000000000000u;

#if QUORVANE_VECTOR_TYPES

// Two doubles in the compiler's own vector type: element-wise arithmetic,
// so the bits of scalar code, on any processor the compiler supports.
struct portable_ops {
  typedef double V __attribute__((vector_size(2 * sizeof(double))));
  typedef std::uint64_t U __attribute__((vector_size(2 * sizeof(std::uint64_t))));
  enum { W = 2 };
  static QUORVANE_INLINE V zero() { return V{0.0, 0.0}; }
  static QUORVANE_INLINE V bcast(double a) { return V{a, a}; }
  static QUORVANE_INLINE V load(const double *p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static QUORVANE_INLINE void store(double *p, V v) { std::memcpy(p, &v, sizeof v); }
#if QUORVANE_X86_KERNELS
  static QUORVANE_INLINE V add(V a, V b) {
    V r;
    QUORVANE_SSE_OP("addpd", r, a, b);
    return r;
  }
  static QUORVANE_INLINE V mul(V a, V b) {
    V r;
    QUORVANE_SSE_OP("mulpd", r, a, b);
    return r;
  }
#else
  static QUORVANE_INLINE V add(V a, V b) { return a + b; }
  static QUORVANE_INLINE V mul(V a, V b) { return ieee::opaque(a * b); }
#endif
  static QUORVANE_INLINE V sub(V a, V b) { return a - b; }
  static QUORVANE_INLINE V magnitude(V a) {
    return reinterpret_cast<V>(reinterpret_cast<U>(a) & largest_int64);
  }
  static QUORVANE_INLINE V larger(V a, V b) {
    const U a_wins = reinterpret_cast<U>(a > b);
    return reinterpret_cast<V>((reinterpret_cast<U>(a) & a_wins) | (reinterpret_cast<U>(b) & ~a_wins));
  }
  static QUORVANE_INLINE V power_of_two(V b) {
    return reinterpret_cast<V>(reinterpret_cast<U>(b) << 52);
  }
  static QUORVANE_INLINE V exponent_of(V a) {
    return reinterpret_cast<V>(((reinterpret_cast<U>(a) >> 52) & exponent_field) | bits_of_two_to_52);
  }
  static QUORVANE_INLINE bool all_less(V a, V b) { return a[0] < b[0] && a[1] < b[1]; }
  static QUORVANE_INLINE V div(V a, V b) { return a / b; }
  static QUORVANE_INLINE V greater_as_one(V a, V b) {
    return reinterpret_cast<V>(reinterpret_cast<U>(a > b) & reinterpret_cast<U>(bcast(1.0)));
  }
  // acc + a * (the vector at p)
  static QUORVANE_INLINE void add_term(V &acc, V a, const double *p) {
    acc = add(acc, mul(a, load(p)));
  }
  // a + (the vector at p), a * (the vector at p)
  static QUORVANE_INLINE V add_at(V a, const double *p) { return add(a, load(p)); }
  static QUORVANE_INLINE V mul_at(V a, const double *p) { return mul(a, load(p)); }
  // Lanes 0..M of `fresh`, the others of `old`; with two lanes M is 0.
  template <int M> static QUORVANE_INLINE V keep_low(V old, V fresh) { return V{fresh[0], old[1]}; }
  // Rows v[0..W - 1] of a W x W block become its columns.
  static QUORVANE_INLINE void transpose(V *v) {
    const V a = v[0], b = v[1];
    v[0] = V{a[0], b[0]};
    v[1] = V{a[1], b[1]};
  }
  static QUORVANE_INLINE double product(double a, double b) { return ieee::product(a, b); }
  static QUORVANE_INLINE double sum(double s, double t) { return ieee::sum(s, t); }

  // Pascal rows: the left neighbours prev[c - 1 .. c] are loaded afresh.
  static QUORVANE_INLINE U load_int(const std::int64_t *p) {
    U v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static QUORVANE_INLINE U before_first(const std::int64_t *) { return U{}; }
  static QUORVANE_INLINE U left_neighbours(U, U, const std::int64_t *prev, int c) {
    return load_int(prev + c - 1);
  }
  // a + b, or 2^63 - 1 where that exceeds it (never wraps: a, b < 2^63).
  static QUORVANE_INLINE U saturated_sum(U a, U b) {
    const U top = largest_int64 - U{};
    const U s = a + b;
    const U over = reinterpret_cast<U>(s > top); // all ones where saturated
    return (s & ~over) | (top & over);
  }
  static QUORVANE_INLINE void store_int(std::int64_t *p, U v) { std::memcpy(p, &v, sizeof v); }
};

#else

// No vector types: one double, or one integer, at a time.
struct portable_ops {
  typedef double V;
  typedef std::uint64_t U;
  enum { W = 1 };
  static QUORVANE_INLINE V zero() { return 0.0; }
  static QUORVANE_INLINE V bcast(double a) { return a; }
  static QUORVANE_INLINE V load(const double *p) { return *p; }
  static QUORVANE_INLINE void store(double *p, V v) { *p = v; }
  static QUORVANE_INLINE V mul(V a, V b) { return ieee::product(a, b); }
  static QUORVANE_INLINE V add(V a, V b) { return ieee::sum(a, b); }
  static QUORVANE_INLINE V sub(V a, V b) { return a - b; }
  static QUORVANE_INLINE V magnitude(V a) { return std::fabs(a); }
  static QUORVANE_INLINE V larger(V a, V b) { return a > b ? a : b; }
  static QUORVANE_INLINE V div(V a, V b) { return a / b; }
  static QUORVANE_INLINE V greater_as_one(V a, V b) { return a > b ? 1.0 : 0.0; }
  static QUORVANE_INLINE V power_of_two(V b) {
    std::uint64_t bits;
    std::memcpy(&bits, &b, sizeof bits);
    bits <<= 52;
    double r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
  }
  static QUORVANE_INLINE V exponent_of(V a) {
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits = ((bits >> 52) & exponent_field) | bits_of_two_to_52;
    double r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
  }
  static QUORVANE_INLINE bool all_less(V a, V b) { return a < b; }
  static QUORVANE_INLINE void add_term(V &acc, V a, const double *p) {
    acc = ieee::sum(acc, ieee::product(a, *p));
  }
  static QUORVANE_INLINE V add_at(V a, const double *p) { return ieee::sum(a, *p); }
  static QUORVANE_INLINE V mul_at(V a, const double *p) { return ieee::product(a, *p); }
  template <int M> static QUORVANE_INLINE V keep_low(V, V fresh) { return fresh; }
  static QUORVANE_INLINE void transpose(V *) {}
  static QUORVANE_INLINE double product(double a, double b) { return ieee::product(a, b); }
  static QUORVANE_INLINE double sum(double s, double t) { return ieee::sum(s, t); }
  static QUORVANE_INLINE U load_int(const std::int64_t *p) { return static_cast<U>(*p); }
  static QUORVANE_INLINE U before_first(const std::int64_t *) { return 0; }
  static QUORVANE_INLINE U left_neighbours(U, U, const std::int64_t *prev, int c) {
    return load_int(prev + c - 1);
  }
  static QUORVANE_INLINE U saturated_sum(U a, U b) {
    const U s = a + b;
    return s > largest_int64 ? largest_int64 : s;
  }
  static QUORVANE_INLINE void store_int(std::int64_t *p, U v) { *p = static_cast<std::int64_t>(v); }
};

#endif

#if QUORVANE_X86_KERNELS

#define QUORVANE_SSE2 __attribute__((target("sse2")))
#define QUORVANE_AVX2 __attribute__((target("avx2")))

struct sse2_ops : portable_ops { // its Pascal rows and integer vectors too
  typedef __m128d V;
  enum { W = 2 };
  QUORVANE_SSE2 static QUORVANE_INLINE V zero() { return _mm_setzero_pd(); }
  QUORVANE_SSE2 static QUORVANE_INLINE V bcast(double a) { return _mm_set1_pd(a); }
  QUORVANE_SSE2 static QUORVANE_INLINE V load(const double *p) { return _mm_loadu_pd(p); }
  QUORVANE_SSE2 static QUORVANE_INLINE void store(double *p, V v) { _mm_storeu_pd(p, v); }
  QUORVANE_SSE2 static QUORVANE_INLINE V add(V a, V b) {
    V r;
    QUORVANE_SSE_OP("addpd", r, a, b);
    return r;
  }
  QUORVANE_SSE2 static QUORVANE_INLINE V mul(V a, V b) {
    V r;
    QUORVANE_SSE_OP("mulpd", r, a, b);
    return r;
  }
  QUORVANE_SSE2 static QUORVANE_INLINE V sub(V a, V b) { return _mm_sub_pd(a, b); }
  QUORVANE_SSE2 static QUORVANE_INLINE V magnitude(V a) {
    return _mm_and_pd(a, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(largest_int64))));
  }
  QUORVANE_SSE2 static QUORVANE_INLINE V larger(V a, V b) { return _mm_max_pd(a, b); }
  QUORVANE_SSE2 static QUORVANE_INLINE V div(V a, V b) { return _mm_div_pd(a, b); }
  QUORVANE_SSE2 static QUORVANE_INLINE V greater_as_one(V a, V b) {
    return _mm_and_pd(_mm_cmpgt_pd(a, b), _mm_set1_pd(1.0));
  }
  QUORVANE_SSE2 static QUORVANE_INLINE V power_of_two(V b) {
    return _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(b), 52));
  }
  QUORVANE_SSE2 static QUORVANE_INLINE V exponent_of(V a) {
    const __m128i field = _mm_and_si128(_mm_srli_epi64(_mm_castpd_si128(a), 52),
                                        _mm_set1_epi64x(static_cast<long long>(exponent_field)));
    return _mm_castsi128_pd(_mm_or_si128(field, _mm_set1_epi64x(static_cast<long long>(bits_of_two_to_52))));
  }
  QUORVANE_SSE2 static QUORVANE_INLINE bool all_less(V a, V b) { return _mm_movemask_pd(_mm_cmplt_pd(a, b)) == 3; }
  QUORVANE_SSE2 static QUORVANE_INLINE void add_term(V &acc, V a, const double *p) {
    acc = add(acc, mul(a, load(p)));
  }
  // (SSE2 takes a memory operand only on 16 bytes, so the loads stay apart.)
  QUORVANE_SSE2 static QUORVANE_INLINE V add_at(V a, const double *p) { return add(a, load(p)); }
  QUORVANE_SSE2 static QUORVANE_INLINE V mul_at(V a, const double *p) { return mul(a, load(p)); }
  template <int M> QUORVANE_SSE2 static QUORVANE_INLINE V keep_low(V old, V fresh) {
    return _mm_move_sd(old, fresh);
  }
  QUORVANE_SSE2 static QUORVANE_INLINE void transpose(V *v) {
    const V a = v[0], b = v[1];
    v[0] = _mm_unpacklo_pd(a, b);
    v[1] = _mm_unpackhi_pd(a, b);
  }
};

struct avx2_ops {
  typedef __m256d V;
  typedef std::uint64_t U __attribute__((vector_size(4 * sizeof(std::uint64_t))));
  enum { W = 4 };
  QUORVANE_AVX2 static QUORVANE_INLINE V zero() { return _mm256_setzero_pd(); }
  QUORVANE_AVX2 static QUORVANE_INLINE V bcast(double a) { return _mm256_set1_pd(a); }
  QUORVANE_AVX2 static QUORVANE_INLINE V load(const double *p) { return _mm256_loadu_pd(p); }
  QUORVANE_AVX2 static QUORVANE_INLINE void store(double *p, V v) { _mm256_storeu_pd(p, v); }
  QUORVANE_AVX2 static QUORVANE_INLINE V mul(V a, V b) {
    V r;
    QUORVANE_VEX_OP("mulpd", r, a, b);
    return r;
  }
  QUORVANE_AVX2 static QUORVANE_INLINE V add(V a, V b) {
    V r;
    QUORVANE_VEX_OP("addpd", r, a, b);
    return r;
  }
  QUORVANE_AVX2 static QUORVANE_INLINE V sub(V a, V b) { return _mm256_sub_pd(a, b); }
  QUORVANE_AVX2 static QUORVANE_INLINE V magnitude(V a) {
    return _mm256_and_pd(
        a, _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(largest_int64))));
  }
  QUORVANE_AVX2 static QUORVANE_INLINE V larger(V a, V b) { return _mm256_max_pd(a, b); }
  QUORVANE_AVX2 static QUORVANE_INLINE V div(V a, V b) { return _mm256_div_pd(a, b); }
  QUORVANE_AVX2 static QUORVANE_INLINE V greater_as_one(V a, V b) {
    return _mm256_and_pd(_mm256_cmp_pd(a, b, _CMP_GT_OQ), _mm256_set1_pd(1.0));
  }
  QUORVANE_AVX2 static QUORVANE_INLINE V power_of_two(V b) {
    return _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(b), 52));
  }
  QUORVANE_AVX2 static QUORVANE_INLINE V exponent_of(V a) {
    const __m256i field = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(a), 52),
                                           _mm256_set1_epi64x(static_cast<long long>(exponent_field)));
    return _mm256_castsi256_pd(
        _mm256_or_si256(field, _mm256_set1_epi64x(static_cast<long long>(bits_of_two_to_52))));
  }
  QUORVANE_AVX2 static QUORVANE_INLINE bool all_less(V a, V b) {
    return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_LT_OQ)) == 15;
  }
  // The product reads its second operand straight from memory, and the sum
  // goes into acc in place: two instructions a term, the fewest the
  // processor can take, with the operands in the same order as above.
  QUORVANE_AVX2 static QUORVANE_INLINE void add_term(V &acc, V a, const double *p) {
    V t;
    __asm__("vmulpd {%2, %1, %0|%0, %1, %2}"
            : "=x"(t)
            : "x"(a), "m"(*reinterpret_cast<const V *>(p)));
    __asm__("vaddpd {%1, %0, %0|%0, %0, %1}" : "+x"(acc) : "x"(t));
  }
  // a + (the vector at p), a * (the vector at p), one instruction each.
  QUORVANE_AVX2 static QUORVANE_INLINE V add_at(V a, const double *p) {
    V r;
    __asm__("vaddpd {%2, %1, %0|%0, %1, %2}" : "=x"(r) : "x"(a), "m"(*reinterpret_cast<const V *>(p)));
    return r;
  }
  QUORVANE_AVX2 static QUORVANE_INLINE V mul_at(V a, const double *p) {
    V r;
    __asm__("vmulpd {%2, %1, %0|%0, %1, %2}" : "=x"(r) : "x"(a), "m"(*reinterpret_cast<const V *>(p)));
    return r;
  }
  template <int M> QUORVANE_AVX2 static QUORVANE_INLINE V keep_low(V old, V fresh) {
    return _mm256_blend_pd(old, fresh, (2 << M) - 1);
  }
  QUORVANE_AVX2 static QUORVANE_INLINE void transpose(V *v) {
    const V low01 = _mm256_unpacklo_pd(v[0], v[1]), high01 = _mm256_unpackhi_pd(v[0], v[1]);
    const V low23 = _mm256_unpacklo_pd(v[2], v[3]), high23 = _mm256_unpackhi_pd(v[2], v[3]);
    v[0] = _mm256_permute2f128_pd(low01, low23, 0x20);
    v[1] = _mm256_permute2f128_pd(high01, high23, 0x20);
    v[2] = _mm256_permute2f128_pd(low01, low23, 0x31);
    v[3] = _mm256_permute2f128_pd(high01, high23, 0x31);
  }
  // Scalars VEX-encoded, as the vector code around them.
  QUORVANE_AVX2 static QUORVANE_INLINE double product(double a, double b) {
    double r;
    QUORVANE_VEX_OP("mulsd", r, a, b);
    return r;
  }
  QUORVANE_AVX2 static QUORVANE_INLINE double sum(double s, double t) {
    double r;
    QUORVANE_VEX_OP("addsd", r, s, t);
    return r;
  }

  // Pascal rows in vectors of four at c = 1, 5, 9, ..., the same columns in
  // every row, so that each load of the row above reads exactly what one
  // store of that row wrote, and the processor forwards it from the store
  // instead of waiting for the store to reach the cache.  The left
  // neighbours prev[c - 1 .. c + 2] are put together in registers from the
  // vector before, prev[c - 4 .. c - 1], and this one.
  QUORVANE_AVX2 static QUORVANE_INLINE U load_int(const std::int64_t *p) {
    return reinterpret_cast<U>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
  }
  QUORVANE_AVX2 static QUORVANE_INLINE U before_first(const std::int64_t *prev) {
    return U{0, 0, 0, static_cast<std::uint64_t>(prev[0])}; // prev[c - 4 .. c - 1] for c = 1
  }
  QUORVANE_AVX2 static QUORVANE_INLINE U left_neighbours(U before, U right, const std::int64_t *,
                                                         int) {
    const __m256i b = reinterpret_cast<__m256i>(before), r = reinterpret_cast<__m256i>(right);
    return reinterpret_cast<U>(_mm256_alignr_epi8(r, _mm256_permute2x128_si256(b, r, 0x21), 8));
  }
  QUORVANE_AVX2 static QUORVANE_INLINE U saturated_sum(U a, U b) {
    const __m256i s = _mm256_add_epi64(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b));
    const __m256i over = _mm256_cmpgt_epi64(_mm256_setzero_si256(), s); // sign bit set
    const __m256i top = _mm256_set1_epi64x(static_cast<long long>(largest_int64));
    return reinterpret_cast<U>(_mm256_blendv_epi8(s, top, over));
  }
  QUORVANE_AVX2 static QUORVANE_INLINE void store_int(std::int64_t *p, U v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), reinterpret_cast<__m256i>(v));
  }
};

#endif

} // namespace simd
} // namespace quorvane

#endif
