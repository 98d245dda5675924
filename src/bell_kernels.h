// Row kernels for the recurrence of the partial Bell polynomials,
//
//   B(i, k) = sum_{j = 0}^{i - k} coef_x[j] * B(i - 1 - j, k - 1),
//
// one row i at a time, all k together, in three builds of one body: a
// portable one (two doubles at a time where the compiler has vector types,
// plain scalar code otherwise), SSE2 and AVX2, the last two for x86-64 only
// and chosen at run time.  Every build gives the bits of the literal loop:
// each term is its own rounded product coef_x[j] * B(i - 1 - j, k - 1), each
// sum starts from 0.0 and takes its terms one by one in ascending j as
// s + t, and no term is added that the recurrence does not have.
//
// The layout the kernels read: row r of B, B(r, 0..r), lies contiguously at
// row0 + r * ld, r = 0..i - 1, each in a column of ld doubles of one
// allocation of ld * ld doubles (row r in column r + 1, so row0 = B + ld,
// and i <= ld - 1).  Past the end of row r its column holds other data,
// which the kernels may load into lanes whose result they then discard; they
// never load beyond index ld - 1 of a column.  out[k - 1] receives B(i, k)
// for k = 1..i, and nothing outside out[0..i - 1] is written, so out may be
// a buffer of exactly i doubles or the row copy of row i itself
// (row0 + i * ld + 1), which no kernel reads while it computes row i.
//
// bell_row() runs the AVX2 build where the processor has AVX2, SSE2 on other
// x86-64 processors, and the portable build elsewhere.  Defining
// QUORVANE_KERNEL as portable, sse2 or avx2 when compiling pins it to that
// build, for tests; a pinned avx2 still gives way to the portable build on a
// processor without AVX2 rather than stop with an illegal instruction, and
// bell_row_path() tells which build runs.

#ifndef QUORVANE_BELL_KERNELS_H
#define QUORVANE_BELL_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define QUORVANE_X86_KERNELS 1
#include <immintrin.h>
#else
#define QUORVANE_X86_KERNELS 0
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QUORVANE_INLINE inline __attribute__((always_inline))
#define QUORVANE_VECTOR_TYPES 1
#else
#define QUORVANE_INLINE inline
#define QUORVANE_VECTOR_TYPES 0
#endif

// The loops over the vectors of a strip must be unrolled for the sums to stay
// in registers; GCC before 8 knows no such pragma and unrolls them anyway.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define QUORVANE_UNROLL _Pragma("GCC unroll 16")
#else
#define QUORVANE_UNROLL
#endif

#define QUORVANE_KERNEL_ID_portable 1
#define QUORVANE_KERNEL_ID_sse2 2
#define QUORVANE_KERNEL_ID_avx2 3
#define QUORVANE_PASTE_(a, b) a##b
#define QUORVANE_PASTE(a, b) QUORVANE_PASTE_(a, b)

#if defined(QUORVANE_KERNEL)
#define QUORVANE_PINNED QUORVANE_PASTE(QUORVANE_KERNEL_ID_, QUORVANE_KERNEL)
#if QUORVANE_PINNED < 1 || QUORVANE_PINNED > 3
#error "QUORVANE_KERNEL must be one of portable, sse2, avx2"
#endif
#if QUORVANE_PINNED > 1 && !QUORVANE_X86_KERNELS
#error "the sse2 and avx2 kernels exist only for x86-64 with GCC or clang"
#endif
#else
#define QUORVANE_PINNED 0
#endif

namespace bell_kernels {

enum kernel_path { path_portable = 1, path_sse2 = 2, path_avx2 = 3 };

// Rows of the triangle that the sums of a row visit together before moving
// on to the next strip of sums; see QUORVANE_DEFINE_ROW_KERNEL.  Eight, but
// six where the rows are a multiple of 4096 bytes apart: then the lines a
// block reads at one strip all fall in the same set of an 8-way first-level
// cache, and eight of them leave no room for the lines the next strip
// shares with this one.
inline int block_rows(std::ptrdiff_t ld) { return ld % 512 == 0 ? 6 : 8; }

// A value hidden from the optimiser: an empty asm statement that claims to
// change it in its register.  A product passed through it is rounded on its
// own and never fused with the addition that follows (GCC contracts a * b + c
// by default in GNU dialects, and -ffp-contract=fast asks any compiler to).
template <class T> QUORVANE_INLINE T opaque(T x) {
#if defined(__GNUC__) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
  __asm__("" : "+x"(x));
#elif defined(__GNUC__) && defined(__aarch64__)
  __asm__("" : "+w"(x));
#elif defined(__GNUC__)
  __asm__("" : "+m"(x));
#else
  volatile T spill = x;
  x = spill;
#endif
  return x;
}

// Products and sums with their operands in the order written.  When both
// operands are NaN, x86 returns the first one, and R tells NA from NaN by the
// payload; a compiler may swap the operands of a commutative operation, so
// that NA + NaN would come out NA from one build and NaN from another.  On
// x86-64 each product and each sum is therefore one instruction of our own,
// which also keeps it out of reach of contraction.  The SSE forms follow the
// surrounding code: VEX-encoded where the whole file is compiled for AVX,
// legacy otherwise, so that the two encodings never mix.
#if QUORVANE_X86_KERNELS
#define QUORVANE_VEX_OP(insn, r, a, b)                                                             \
  __asm__("v" insn " {%2, %1, %0|%0, %1, %2}" : "=x"(r) : "x"(a), "x"(b))
#if defined(__AVX__)
#define QUORVANE_SSE_OP(insn, r, a, b) QUORVANE_VEX_OP(insn, r, a, b)
#else
#define QUORVANE_SSE_OP(insn, r, a, b)                                                             \
  r = a;                                                                                           \
  __asm__(insn " {%1, %0|%0, %1}" : "+x"(r) : "x"(b))
#endif
#endif

// The term a * b of the recurrence, a the coefficient-weighted element of x.
QUORVANE_INLINE double product(double a, double b) {
#if QUORVANE_X86_KERNELS
  double r;
  QUORVANE_SSE_OP("mulsd", r, a, b);
  return r;
#else
  return opaque(a * b);
#endif
}

// A sum s + t of the recurrence, the term t last.
QUORVANE_INLINE double sum(double s, double t) {
#if QUORVANE_X86_KERNELS
  double r;
  QUORVANE_SSE_OP("addsd", r, s, t);
  return r;
#else
  return s + t;
#endif
}

// The row in plain scalar code, the sums kept in out itself: for each j in
// ascending order its term is added to every sum that has one, which is the
// order of the literal loop for each sum separately.  Serves compilers
// without vector types and the rows too short for a vector.
inline void bell_row_scalar(int i, const double *coef_x, const double *row0, std::ptrdiff_t ld,
                            double *out) {
  for (int c = 0; c < i; ++c) {
    out[c] = 0.0;
  }
  for (int j = 0; j < i; ++j) {
    const double a = coef_x[j];
    const double *row = row0 + static_cast<std::ptrdiff_t>(i - 1 - j) * ld;
    for (int c = 0; c < i - j; ++c) {
      out[c] = sum(out[c], product(a, row[c]));
    }
  }
}

// The body shared by the vector builds, instantiated once per build below
// with the build's operations (OPS: a vector type V of W doubles and its
// arithmetic) and its target attribute (ATTR).  A macro, because a target
// attribute cannot depend on a template argument and a function compiled
// without AVX may not inline one compiled with it.
//
// The sums of row i are cut into strips of NV vectors, NV * W lanes, lane c
// holding the sum for k = c + 1.  The term for j reads row r = i - 1 - j at
// the strip's lanes, and lane c has a term only while c <= r: with
// d = r - c0 the offset of the row's last element within the strip, the rows
// with d >= NV * W - 1 feed every lane (complete rows), and the last
// NV * W - 1 rows of a strip feed fewer and fewer lanes (its edge): vector q
// is complete while d >= q * W + W - 1, partial for q * W <= d < q * W + W - 1
// and past the row's end, so left alone, below that.  A partial vector is
// computed in full and its finished lanes take back their old sums, so what
// the row's column holds past its end (any bits) reaches no sum.  Loads stay
// inside the column: a strip never reaches past lane i - 1 <= ld - 2.
//
// The triangle of earlier rows is read once per row i, far more of it than
// the caches keep when i is large, so the order of the reads decides the
// speed.  Walking one strip down all rows touches a new cache line, and
// often a new page, for every row, and the lines it shares with the next
// strip are gone by the time that strip comes; on strides of a multiple of
// 4096 bytes the rows even compete for the same cache sets.  So the rows are
// taken a block at a time (block_rows()): all strips advance over the rows of
// one block before any goes further, each strip's sums in registers while it
// runs and parked in out between blocks.  That reads the rows of a block from
// left to right, line after line, and finds the line a strip shares with the
// next one still in the first-level cache.  A strip that reaches its edge
// inside a block finishes there, running through its edge: its later rows
// concern only its own lanes.
//
// Strips need i >= c0 + NV * W.  Lanes left over at the right end of a row
// are done first, by one strip in registers that ends at lane i - 1 and
// overlaps the last full strip, whose first block then starts from zero and
// overwrites the lanes done twice with the same bits (the same operations on
// the same data).
#define QUORVANE_DEFINE_ROW_KERNEL(NAME, ATTR, OPS, NV_MAIN)                                       \
  /* Adds the term of one row to lanes 0..LAST of one vector; LAST = -1     */                     \
  /* means none, LAST = W - 1 all of them.                                  */                     \
  template <int LAST> struct NAME##_lanes {                                                        \
    ATTR static QUORVANE_INLINE void run(typename OPS::V *acc, typename OPS::V av,                 \
                                         const double *p) {                                        \
      typename OPS::V s = *acc;                                                                    \
      OPS::add_term(s, av, p);                                                                     \
      *acc = LAST == OPS::W - 1 ? s : OPS::template keep_low<LAST>(*acc, s);                       \
    }                                                                                              \
  };                                                                                               \
  template <> struct NAME##_lanes<-1> {                                                            \
    ATTR static QUORVANE_INLINE void run(typename OPS::V *, typename OPS::V, const double *) {}    \
  };                                                                                               \
                                                                                                   \
  /* Adds the term of one row to vectors 0..FULL - 1 and to lanes 0..LAST   */                     \
  /* of vector FULL.                                                        */                     \
  template <int FULL, int LAST>                                                                    \
  ATTR QUORVANE_INLINE void NAME##_step(typename OPS::V *acc, double a, const double *p) {         \
    const typename OPS::V av = OPS::bcast(a);                                                      \
    QUORVANE_UNROLL for (int v = 0; v < FULL; ++v) {                                               \
      OPS::add_term(acc[v], av, p + v * OPS::W);                                                   \
    }                                                                                              \
    NAME##_lanes<LAST>::run(acc + FULL, av, p + FULL * OPS::W);                                    \
  }                                                                                                \
                                                                                                   \
  /* The edge of a strip from d = Q * W + M down to d = 0, one row after    */                     \
  /* another, each row's step fixed at compile time.                        */                     \
  template <int Q, int M> struct NAME##_edge {                                                     \
    ATTR static QUORVANE_INLINE void run(typename OPS::V *acc, const double *coef_x, int j,        \
                                         const double *p, std::ptrdiff_t ld) {                     \
      NAME##_step<Q, M>(acc, coef_x[j], p);                                                        \
      NAME##_edge<Q, M - 1>::run(acc, coef_x, j + 1, p - ld, ld);                                  \
    }                                                                                              \
  };                                                                                               \
  template <int Q> struct NAME##_edge<Q, -1> {                                                     \
    ATTR static QUORVANE_INLINE void run(typename OPS::V *acc, const double *coef_x, int j,        \
                                         const double *p, std::ptrdiff_t ld) {                     \
      NAME##_edge<Q - 1, OPS::W - 1>::run(acc, coef_x, j, p, ld);                                  \
    }                                                                                              \
  };                                                                                               \
  template <int M> struct NAME##_edge<-1, M> {                                                     \
    ATTR static QUORVANE_INLINE void run(typename OPS::V *, const double *, int, const double *,   \
                                         std::ptrdiff_t) {}                                        \
  };                                                                                               \
                                                                                                   \
  /* The strip at lane c0, from its block starting at row j0 (its sums      */                     \
  /* zero when j0 = 0, in out otherwise) over `rows` complete rows and then */                     \
  /* its whole edge when `finish`.                                          */                     \
  template <int NV>                                                                                \
  ATTR QUORVANE_INLINE void NAME##_strip(int i, int c0, int j0, int rows, bool finish,             \
                                         const double *coef_x, const double *row0,                 \
                                         std::ptrdiff_t ld, double *out) {                         \
    typename OPS::V acc[NV];                                                                       \
    if (j0 == 0) {                                                                                 \
      QUORVANE_UNROLL for (int v = 0; v < NV; ++v) { acc[v] = OPS::zero(); }                       \
    } else {                                                                                       \
      QUORVANE_UNROLL for (int v = 0; v < NV; ++v) { acc[v] = OPS::load(out + c0 + v * OPS::W); }  \
    }                                                                                              \
    const double *p = row0 + static_cast<std::ptrdiff_t>(i - 1 - j0) * ld + c0;                    \
    const int end = j0 + rows;                                                                     \
    int j = j0;                                                                                    \
    for (; j < end; ++j, p -= ld) {                                                                \
      NAME##_step<NV, -1>(acc, coef_x[j], p);                                                      \
    }                                                                                              \
    if (finish) {                                                                                  \
      /* d = NV * W - 2 down to 0: vector NV - 1 is never complete here. */                        \
      NAME##_edge<NV - 1, OPS::W - 2>::run(acc, coef_x, j, p, ld);                                 \
    }                                                                                              \
    QUORVANE_UNROLL for (int v = 0; v < NV; ++v) { OPS::store(out + c0 + v * OPS::W, acc[v]); }    \
  }                                                                                                \
                                                                                                   \
  /* A whole strip in one go: its complete rows are j < i - c0 - lanes + 1. */                     \
  template <int NV>                                                                                \
  ATTR QUORVANE_INLINE void NAME##_whole_strip(                                                    \
      int i, int c0, const double *coef_x, const double *row0, std::ptrdiff_t ld, double *out) {   \
    NAME##_strip<NV>(i, c0, 0, i - c0 - NV * OPS::W + 1, true, coef_x, row0, ld, out);             \
  }                                                                                                \
                                                                                                   \
  /* Rows short enough for the triangle to stay in the fastest cache: each  */                     \
  /* strip in one go.                                                       */                     \
  template <int NV>                                                                                \
  ATTR QUORVANE_INLINE void NAME##_short(int i, const double *coef_x, const double *row0,          \
                                         std::ptrdiff_t ld, double *out) {                         \
    const int lanes = NV * OPS::W;                                                                 \
    int c0 = 0;                                                                                    \
    for (; c0 + lanes <= i; c0 += lanes) {                                                         \
      NAME##_whole_strip<NV>(i, c0, coef_x, row0, ld, out);                                        \
    }                                                                                              \
    if (c0 < i) {                                                                                  \
      NAME##_whole_strip<NV>(i, i - lanes, coef_x, row0, ld, out);                                 \
    }                                                                                              \
  }                                                                                                \
                                                                                                   \
  /* Blocks of rows, all strips advancing over one block before the next.   */                     \
  template <int NV>                                                                                \
  ATTR QUORVANE_INLINE void NAME##_blocked(int i, const double *coef_x, const double *row0,        \
                                           std::ptrdiff_t ld, double *out) {                       \
    const int lanes = NV * OPS::W;                                                                 \
    if (i % lanes != 0) {                                                                          \
      NAME##_whole_strip<NV>(i, i - lanes, coef_x, row0, ld, out);                                 \
    }                                                                                              \
    const int strips = i / lanes;                                                                  \
    const int block = block_rows(ld);                                                              \
    for (int j0 = 0;; j0 += block) {                                                               \
      int s = 0;                                                                                   \
      for (; s < strips; ++s) {                                                                    \
        const int c0 = s * lanes;                                                                  \
        const int edge = i - c0 - lanes + 1; /* the strip's first row past the complete ones */    \
        if (edge < j0) {                                                                           \
          break; /* finished in an earlier block, and so are the strips to its right */            \
        }                                                                                          \
        const bool finish = edge < j0 + block;                                                     \
        NAME##_strip<NV>(i, c0, j0, finish ? edge - j0 : block, finish, coef_x, row0, ld, out);    \
      }                                                                                            \
      if (s == 0) {                                                                                \
        break;                                                                                     \
      }                                                                                            \
    }                                                                                              \
  }                                                                                                \
                                                                                                   \
  ATTR inline void NAME(int i, const double *coef_x, const double *row0, std::ptrdiff_t ld,        \
                        double *out) {                                                             \
    if (i >= NV_MAIN * OPS::W) {                                                                   \
      NAME##_blocked<NV_MAIN>(i, coef_x, row0, ld, out);                                           \
    } else if (i >= 2 * OPS::W) {                                                                  \
      NAME##_short<2>(i, coef_x, row0, ld, out);                                                   \
    } else if (i >= OPS::W) {                                                                      \
      NAME##_short<1>(i, coef_x, row0, ld, out);                                                   \
    } else {                                                                                       \
      bell_row_scalar(i, coef_x, row0, ld, out);                                                   \
    }                                                                                              \
  }

#if QUORVANE_VECTOR_TYPES

// Two doubles in the compiler's own vector type: element-wise arithmetic,
// so the bits of scalar code, on any processor the compiler supports.
struct portable_ops {
  typedef double V __attribute__((vector_size(2 * sizeof(double))));
  enum { W = 2 };
  static QUORVANE_INLINE V zero() {
    const V v = {0.0, 0.0};
    return v;
  }
  static QUORVANE_INLINE V bcast(double a) {
    const V v = {a, a};
    return v;
  }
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
  static QUORVANE_INLINE V mul(V a, V b) { return opaque(a * b); }
#endif
  // acc + a * (the vector at p)
  static QUORVANE_INLINE void add_term(V &acc, V a, const double *p) { acc = add(acc, mul(a, load(p))); }
  // Lanes 0..M of `fresh`, the others of `old`; with two lanes M is 0.
  template <int M> static QUORVANE_INLINE V keep_low(V old, V fresh) {
    const V v = {fresh[0], old[1]};
    return v;
  }
};

QUORVANE_DEFINE_ROW_KERNEL(bell_row_portable, , portable_ops, 8)

#else

inline void bell_row_portable(int i, const double *coef_x, const double *row0, std::ptrdiff_t ld,
                              double *out) {
  bell_row_scalar(i, coef_x, row0, ld, out);
}

#endif

#if QUORVANE_X86_KERNELS

#define QUORVANE_SSE2 __attribute__((target("sse2")))
#define QUORVANE_AVX2 __attribute__((target("avx2")))

struct sse2_ops {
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
  QUORVANE_SSE2 static QUORVANE_INLINE void add_term(V &acc, V a, const double *p) {
    acc = add(acc, mul(a, load(p)));
  }
  template <int M> QUORVANE_SSE2 static QUORVANE_INLINE V keep_low(V old, V fresh) {
    return _mm_move_sd(old, fresh);
  }
};

struct avx2_ops {
  typedef __m256d V;
  enum { W = 4 };
  QUORVANE_AVX2 static QUORVANE_INLINE V zero() { return _mm256_setzero_pd(); }
  QUORVANE_AVX2 static QUORVANE_INLINE V bcast(double a) { return _mm256_set1_pd(a); }
  QUORVANE_AVX2 static QUORVANE_INLINE V load(const double *p) { return _mm256_loadu_pd(p); }
  QUORVANE_AVX2 static QUORVANE_INLINE void store(double *p, V v) { _mm256_storeu_pd(p, v); }
  QUORVANE_AVX2 static QUORVANE_INLINE V add(V a, V b) {
    V r;
    QUORVANE_VEX_OP("addpd", r, a, b);
    return r;
  }
  QUORVANE_AVX2 static QUORVANE_INLINE V mul(V a, V b) {
    V r;
    QUORVANE_VEX_OP("mulpd", r, a, b);
    return r;
  }
  // The product reads its second operand straight from memory, and the sum
  // goes into acc in place: two instructions a term, the fewest the
  // processor can take, with the operands in the same order as above.
  QUORVANE_AVX2 static QUORVANE_INLINE void add_term(V &acc, V a, const double *p) {
    V t;
    __asm__("vmulpd {%2, %1, %0|%0, %1, %2}" : "=x"(t) : "x"(a), "m"(*reinterpret_cast<const V *>(p)));
    __asm__("vaddpd {%1, %0, %0|%0, %0, %1}" : "+x"(acc) : "x"(t));
  }
  template <int M> QUORVANE_AVX2 static QUORVANE_INLINE V keep_low(V old, V fresh) {
    return _mm256_blend_pd(old, fresh, (2 << M) - 1);
  }
};

// Sixteen lanes a strip in both: four ymm or eight xmm registers of sums,
// enough independent additions to cover their latency.
QUORVANE_DEFINE_ROW_KERNEL(bell_row_sse2, QUORVANE_SSE2, sse2_ops, 8)
QUORVANE_DEFINE_ROW_KERNEL(bell_row_avx2, QUORVANE_AVX2, avx2_ops, 4)

// Also false where the operating system does not save the ymm registers.
inline bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") != 0; }

#endif

// The upper half of the 64-bit integer v times 2^32: a double exactly,
// opaque so that no compiler fuses the product with a sum that follows it
// (the result would be the same, but no build of this package has a fused
// multiply-add anywhere, which is easier to check than that).
inline double upper_half_of(std::uint64_t v) {
  return opaque(static_cast<double>(static_cast<std::uint32_t>(v >> 32)) * 4294967296.0);
}

// The double nearest to the 64-bit integer v: its halves are doubles
// exactly, and so is the upper one times 2^32; their sum is rounded once.
inline double nearest_double_of(std::uint64_t v) {
  return upper_half_of(v) + static_cast<double>(static_cast<std::uint32_t>(v));
}

// The coefficient-weighted elements of x for one row: coef_x[j] = coef[j] *
// x[j], j < count, the coefficients given as doubles or as integers below
// 2^63 to be rounded to the nearest double first.  The coefficients are
// never NaN, so which operand comes first cannot matter.
//
// W at a time in the vector builds (a vector type of W doubles).  An integer
// vector v becomes doubles as in nearest_double_of(), without a conversion
// instruction (x86 has none for 64-bit integers before AVX-512): the lower
// half, put in the low bits of 2^52, is the double 2^52 + lower; the upper
// half, in the low bits of 2^84, is 2^84 + upper * 2^32; the second less
// 2^84 + 2^52 is exact (a multiple of 2^32 below 2^63), and adding the first
// gives v, rounded once.
#if QUORVANE_VECTOR_TYPES
#define QUORVANE_DEFINE_WEIGH(NAME, ATTR, W)                                                       \
  ATTR inline void NAME(int count, const double *coef, const double *x, double *coef_x) {          \
    typedef double D __attribute__((vector_size(W * sizeof(double))));                             \
    int j = 0;                                                                                     \
    for (; j + W <= count; j += W) {                                                               \
      D c, xs;                                                                                     \
      std::memcpy(&c, coef + j, sizeof c);                                                         \
      std::memcpy(&xs, x + j, sizeof xs);                                                          \
      const D t = c * xs;                                                                          \
      std::memcpy(coef_x + j, &t, sizeof t);                                                       \
    }                                                                                              \
    for (; j < count; ++j) {                                                                       \
      coef_x[j] = coef[j] * x[j];                                                                  \
    }                                                                                              \
  }                                                                                                \
  ATTR inline void NAME(int count, const std::int64_t *coef, const double *x, double *coef_x) {    \
    typedef std::uint64_t U __attribute__((vector_size(W * sizeof(std::uint64_t))));               \
    typedef double D __attribute__((vector_size(W * sizeof(double))));                             \
    const U low_half = U{} + 0xffffffffu;                                                          \
    const U two_52 = U{} + 0x4330000000000000u;                                                    \
    const U two_84 = U{} + 0x4530000000000000u;                                                    \
    const D both = D{} + 19342813118337666422669312.0; /* 2^84 + 2^52 */                          \
    int j = 0;                                                                                     \
    for (; j + W <= count; j += W) {                                                               \
      U v;                                                                                         \
      std::memcpy(&v, coef + j, sizeof v);                                                         \
      const U lower_bits = (v & low_half) | two_52;                                                \
      const U upper_bits = (v >> 32) | two_84;                                                     \
      D lower, upper, xs;                                                                          \
      std::memcpy(&lower, &lower_bits, sizeof lower);                                              \
      std::memcpy(&upper, &upper_bits, sizeof upper);                                              \
      std::memcpy(&xs, x + j, sizeof xs);                                                          \
      const D t = ((upper - both) + lower) * xs;                                                   \
      std::memcpy(coef_x + j, &t, sizeof t);                                                       \
    }                                                                                              \
    for (; j < count; ++j) {                                                                       \
      coef_x[j] = nearest_double_of(static_cast<std::uint64_t>(coef[j])) * x[j];                   \
    }                                                                                              \
  }

QUORVANE_DEFINE_WEIGH(weigh_portable, , 2)
#if QUORVANE_X86_KERNELS
QUORVANE_DEFINE_WEIGH(weigh_avx2, QUORVANE_AVX2, 4)
#endif

#else

inline void weigh_portable(int count, const double *coef, const double *x, double *coef_x) {
  for (int j = 0; j < count; ++j) {
    coef_x[j] = coef[j] * x[j];
  }
}
inline void weigh_portable(int count, const std::int64_t *coef, const double *x, double *coef_x) {
  for (int j = 0; j < count; ++j) {
    coef_x[j] = nearest_double_of(static_cast<std::uint64_t>(coef[j])) * x[j];
  }
}

#endif

// The build bell_row() uses on this processor.  Asked afresh on every call:
// the question costs a load and a test, and leaves no state behind.
inline kernel_path bell_row_path() {
#if QUORVANE_PINNED == 1 || !QUORVANE_X86_KERNELS
  return path_portable;
#elif QUORVANE_PINNED == 2
  return path_sse2;
#elif QUORVANE_PINNED == 3
  return cpu_has_avx2() ? path_avx2 : path_portable;
#else
  return cpu_has_avx2() ? path_avx2 : path_sse2;
#endif
}

// weigh_portable() or weigh_avx2(), as bell_row_path() says.
template <class T> inline void weigh(int count, const T *coef, const double *x, double *coef_x) {
#if QUORVANE_X86_KERNELS
  if (bell_row_path() == path_avx2) {
    weigh_avx2(count, coef, x, coef_x);
    return;
  }
#endif
  weigh_portable(count, coef, x, coef_x);
}

// One row i >= 1 of the recurrence, all k at once, by the build of
// bell_row_path(): out[k - 1] = B(i, k) for k = 1..i.
inline void bell_row(int i, const double *coef_x, const double *row0, std::ptrdiff_t ld,
                     double *out) {
#if QUORVANE_X86_KERNELS
  switch (bell_row_path()) {
  case path_avx2:
    bell_row_avx2(i, coef_x, row0, ld, out);
    return;
  case path_sse2:
    bell_row_sse2(i, coef_x, row0, ld, out);
    return;
  default:
    break;
  }
#endif
  bell_row_portable(i, coef_x, row0, ld, out);
}

} // namespace bell_kernels

#endif
