// The rounding contract of the engine, and the scalar operations that keep it.
//
// Every result is defined as binary64 arithmetic with each operation rounded
// on its own, to nearest: a term is the product (coef * x[j]) * B(r, c), and
// a sum takes its terms one by one as s + t.  Two things could break that
// behind the source's back:
// - contraction: GCC fuses a * b + c into one multiply-add by default in GNU
//   dialects, and -ffp-contract=fast asks any compiler to;
// - operand order: when both operands of a product or sum are NaN, x86
//   returns the first one, and R tells NA from NaN by the payload, so a
//   compiler that swaps the operands of a commutative operation would make
//   NA + NaN come out NA from one build and NaN from another.
// So on x86 each product and sum is one instruction of our own, with its
// operands in the order written; elsewhere the product is hidden from the
// optimiser before it reaches a sum.
//
// The integer-to-double conversions are here too: the hardware's own
// conversion of a 64-bit integer goes through the x87 unit on 32-bit x86,
// and through its rounding mode.
#ifndef QUORVANE_IEEE_OPS_H
#define QUORVANE_IEEE_OPS_H

#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define QUORVANE_X86_KERNELS 1
#include <immintrin.h>
#else
#define QUORVANE_X86_KERNELS 0
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QUORVANE_INLINE inline __attribute__((always_inline))
#define QUORVANE_NOINLINE __attribute__((noinline))
#define QUORVANE_VECTOR_TYPES 1
#else
#define QUORVANE_INLINE inline
#define QUORVANE_NOINLINE
#define QUORVANE_VECTOR_TYPES 0
#endif

// One SSE or AVX instruction r = a op b, with the operands in this order.
// The scalar and 128-bit forms follow the surrounding code: VEX-encoded
// where the whole file is compiled for AVX, legacy otherwise, so that the
// two encodings never mix.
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

namespace quorvane {
namespace ieee {

// A value hidden from the optimiser: an empty asm statement that claims to
// change it in its register.  A product passed through it is rounded on its
// own and never fused with the addition that follows.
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

// The upper half of the 64-bit integer v times 2^32: a double exactly,
// opaque so that no compiler fuses the product with a sum that follows it
// (the result would be the same, but no build of this package has a fused
// multiply-add outside the correct mode's exact product errors, which is
// easier to check than that).
inline double upper_half_of(std::uint64_t v) {
  return opaque(static_cast<double>(static_cast<std::uint32_t>(v >> 32)) * 4294967296.0);
}

// The double nearest to the 64-bit integer v: its halves are doubles
// exactly, and so is the upper one times 2^32; their sum is rounded once.
inline double nearest_double_of(std::uint64_t v) {
  return upper_half_of(v) + static_cast<double>(static_cast<std::uint32_t>(v));
}

} // namespace ieee
} // namespace quorvane

#endif
