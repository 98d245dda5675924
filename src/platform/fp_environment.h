// The floating-point environment of a computation.
//
// The result is defined in binary64 arithmetic rounded to nearest, with
// subnormal numbers kept as they are and no exception trapping.  R and
// almost every program run so, but another native library loaded into R may
// have left a different rounding mode, flush-to-zero and denormals-are-zero,
// or unmasked exceptions (an unmasked FE_INVALID would stop the process at
// the first Inf * 0).  A `standard_fp_environment` puts the default
// environment in place for as long as it lives, and gives the caller's back,
// exactly as it was, when it goes, on every way out: a normal return, an
// exception, or an R jump (which unwinds as an exception, see r_calls.h).
// R code run in the meantime (a calling handler for an interrupt, say) may
// change the modes again; reassert() undoes that, after every call into R.
//
// On x86 the SSE modes live in MXCSR (rounding, FTZ, DAZ, exception masks)
// and the x87 unit has its own control word, whose rounding mode glibc's
// printf() follows when it rounds decimal digits (the trace).  aarch64 keeps
// its modes in FPCR (rounding mode, FZ, trap enables, and FIZ and AH where
// the processor has them).  When they already hold the defaults, as they do
// nearly always, nothing is written at all.  Elsewhere the whole environment
// is saved and the default one put in place, every time.
#ifndef QUORVANE_FP_ENVIRONMENT_H
#define QUORVANE_FP_ENVIRONMENT_H

#include <cfenv>
#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
#include <xmmintrin.h>
#define QUORVANE_FP_X86 1
#elif defined(__GNUC__) && defined(__aarch64__)
#define QUORVANE_FP_FPCR 1
#endif

namespace quorvane {
namespace fp_modes {

#if defined(QUORVANE_FP_X86)
// MXCSR: flush-to-zero (bit 15), rounding (13-14), the exception masks
// (7-12, all set by default) and denormals-are-zero (6); the exception
// flags (0-5) are left alone.  x87 control word: rounding (10-11) and the
// exception masks (0-5, all set by default); precision control is left
// alone.
inline bool is_default() {
  unsigned short x87;
  __asm__ __volatile__("fnstcw %0" : "=m"(x87));
  return (_mm_getcsr() & 0xffc0u) == 0x1f80u && (x87 & 0x0c3fu) == 0x003fu;
}
inline void set_default() {
  _mm_setcsr((_mm_getcsr() & 0x3fu) | 0x1f80u);
  unsigned short x87;
  __asm__ __volatile__("fnstcw %0" : "=m"(x87));
  x87 = static_cast<unsigned short>((x87 & ~0x0c3fu) | 0x003fu);
  __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(x87));
}
#elif defined(QUORVANE_FP_FPCR)
// Rounding mode (bits 22-23), flush-to-zero (24), the trap enables (8-12
// and 15), and the alternate handling and input flushing of newer
// processors, AH (1) and FIZ (0).
const std::uint64_t modes = (std::uint64_t{3} << 22) | (std::uint64_t{1} << 24) | 0x9f00u | 3u;
inline std::uint64_t fpcr() {
  std::uint64_t value;
  __asm__ __volatile__("mrs %0, fpcr" : "=r"(value));
  return value;
}
inline bool is_default() { return (fpcr() & modes) == 0; }
inline void set_default() {
  const std::uint64_t value = fpcr() & ~modes;
  __asm__ __volatile__("msr fpcr, %0" : : "r"(value));
}
#else
inline bool is_default() { return false; }
inline void set_default() { std::fesetenv(FE_DFL_ENV); }
#endif

} // namespace fp_modes

class standard_fp_environment {
public:
  standard_fp_environment() : changed_(!fp_modes::is_default()) {
    if (changed_) {
      std::fegetenv(&saved_);
      fp_modes::set_default();
    }
  }
  ~standard_fp_environment() {
    if (changed_) {
      std::fesetenv(&saved_);
    }
  }
  // The default modes again, if R code has changed them.  The caller's
  // environment comes back at the end all the same.
  static void reassert() {
    if (!fp_modes::is_default()) {
      fp_modes::set_default();
    }
  }
  standard_fp_environment(const standard_fp_environment &) = delete;
  standard_fp_environment &operator=(const standard_fp_environment &) = delete;

private:
  bool changed_;
  std::fenv_t saved_;
};

} // namespace quorvane

#endif
