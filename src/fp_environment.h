// The floating-point environment of a computation.
//
// The result is defined in binary64 arithmetic rounded to nearest, with
// subnormal numbers kept as they are.  R and almost every program run so,
// but another native library loaded into R may have left a different
// rounding mode, or flush-to-zero and denormals-are-zero, switched on.  A
// `standard_fp_environment` object puts the default arithmetic in place for
// as long as it lives and gives the caller's environment back, exactly as it
// was, when it goes, on every way out: a normal return, an exception, or an
// interrupt (which unwinds as an exception, see unwinding.h).
//
// The x86 control register MXCSR holds the rounding mode and the
// flush-to-zero (FTZ) and denormals-are-zero (DAZ) bits of SSE arithmetic;
// aarch64 keeps them in FPCR (rounding mode, FZ, and FIZ and AH where the
// processor has them).  Elsewhere <cfenv> sets the rounding mode.  Only the
// mode bits are changed; when they already hold the defaults, as they do
// nearly always, nothing is written at all.
#ifndef QUORVANE_FP_ENVIRONMENT_H
#define QUORVANE_FP_ENVIRONMENT_H

#include <cfenv>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#include <xmmintrin.h>
#define QUORVANE_FP_MXCSR 1
#elif defined(__GNUC__) && defined(__aarch64__)
#define QUORVANE_FP_FPCR 1
#endif

struct standard_fp_environment {
#if defined(QUORVANE_FP_MXCSR)
  // Rounding control (bits 13-14), flush-to-zero (15), denormals-are-zero (6).
  static const unsigned int modes = 0x6000u | 0x8000u | 0x0040u;
  unsigned int saved;
  standard_fp_environment() : saved(_mm_getcsr()) {
    if ((saved & modes) != 0) {
      _mm_setcsr(saved & ~modes);
    }
  }
  ~standard_fp_environment() {
    if ((saved & modes) != 0) {
      _mm_setcsr(saved);
    }
  }
#elif defined(QUORVANE_FP_FPCR)
  // Rounding mode (bits 22-23), flush-to-zero (24), and the alternate
  // handling and input flushing of newer processors, AH (1) and FIZ (0).
  static const std::uint64_t modes = (std::uint64_t{3} << 22) | (std::uint64_t{1} << 24) | 3u;
  std::uint64_t saved;
  static std::uint64_t read() {
    std::uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return fpcr;
  }
  static void write(std::uint64_t fpcr) { __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr)); }
  standard_fp_environment() : saved(read()) {
    if ((saved & modes) != 0) {
      write(saved & ~modes);
    }
  }
  ~standard_fp_environment() {
    if ((saved & modes) != 0) {
      write(saved);
    }
  }
#else
  int saved;
  standard_fp_environment() : saved(std::fegetround()) {
    if (saved != FE_TONEAREST) {
      std::fesetround(FE_TONEAREST);
    }
  }
  ~standard_fp_environment() {
    if (saved != FE_TONEAREST) {
      std::fesetround(saved);
    }
  }
#endif
  standard_fp_environment(const standard_fp_environment &) = delete;
  standard_fp_environment &operator=(const standard_fp_environment &) = delete;
};

#endif
