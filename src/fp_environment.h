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

// Per target: the register that holds the modes, read and written whole,
// whether a value of it holds the defaults, and that value with the
// defaults put in.
namespace fp_modes {

#if defined(QUORVANE_FP_MXCSR)
// Rounding control (bits 13-14), flush-to-zero (15), denormals-are-zero (6).
typedef unsigned int word;
const word modes = 0x6000u | 0x8000u | 0x0040u;
inline word read() { return _mm_getcsr(); }
inline void write(word w) { _mm_setcsr(w); }
#elif defined(QUORVANE_FP_FPCR)
// Rounding mode (bits 22-23), flush-to-zero (24), and the alternate
// handling and input flushing of newer processors, AH (1) and FIZ (0).
typedef std::uint64_t word;
const word modes = (word{3} << 22) | (word{1} << 24) | 3u;
inline word read() {
  word fpcr;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
  return fpcr;
}
inline void write(word fpcr) { __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr)); }
#endif

#if defined(QUORVANE_FP_MXCSR) || defined(QUORVANE_FP_FPCR)
inline bool is_default(word w) { return (w & modes) == 0; }
inline word with_defaults(word w) { return w & ~modes; }
#else
// The rounding mode alone.
typedef int word;
inline word read() { return std::fegetround(); }
inline void write(word w) { std::fesetround(w); }
inline bool is_default(word w) { return w == FE_TONEAREST; }
inline word with_defaults(word) { return FE_TONEAREST; }
#endif

} // namespace fp_modes

struct standard_fp_environment {
  fp_modes::word saved;
  standard_fp_environment() : saved(fp_modes::read()) {
    if (!fp_modes::is_default(saved)) {
      fp_modes::write(fp_modes::with_defaults(saved));
    }
  }
  ~standard_fp_environment() {
    if (!fp_modes::is_default(saved)) {
      fp_modes::write(saved);
    }
  }
  standard_fp_environment(const standard_fp_environment &) = delete;
  standard_fp_environment &operator=(const standard_fp_environment &) = delete;
};

#endif
