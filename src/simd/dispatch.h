// Which instruction set the kernels run in: chosen once, when the library
// is loaded, and the same for every call after.
//
// The best set the processor has: AVX2 where it has AVX2 (and the operating
// system saves the ymm registers, which __builtin_cpu_supports() also asks),
// with FMA for the correct mode's exact products where it has that too
// (avx2-fma: every other kernel, and every result, as avx2), SSE2 on other
// x86-64 processors, portable code elsewhere.  The environment variable
// QUORVANE_KERNEL (portable, sse2, avx2 or avx2-fma) asks for another one,
// for tests and measurements; a set the processor lacks is never run: the
// best it has is used instead, and kernel_path() tells R which one runs, so
// that it can say so.
#ifndef QUORVANE_SIMD_DISPATCH_H
#define QUORVANE_SIMD_DISPATCH_H

#include <cstdlib>
#include <cstring>

#include "kernels.h"

namespace quorvane {
namespace simd {

// The sets this processor can run, best last.
inline int available_sets(const kernel_set **sets) {
  int count = 0;
  sets[count++] = &portable::kernels;
#if QUORVANE_X86_KERNELS
  sets[count++] = &sse2::kernels;
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    sets[count++] = &avx2::kernels;
    if (__builtin_cpu_supports("fma")) {
      sets[count++] = &avx2::kernels_with_fma;
    }
  }
#endif
  return count;
}

// The set named by `requested` when this processor has it, else the best.
inline const kernel_set *choose_kernels(const char *requested) {
  const kernel_set *sets[4];
  const int count = available_sets(sets);
  for (int s = 0; requested != nullptr && s < count; ++s) {
    if (std::strcmp(requested, sets[s]->name) == 0) {
      return sets[s];
    }
  }
  return sets[count - 1];
}

namespace {
const kernel_set *active_set = &portable::kernels;
}

// At load.
inline void choose_kernels_at_load() {
  active_set = choose_kernels(std::getenv("QUORVANE_KERNEL"));
}

// The kernels every call runs.
inline const kernel_set &kernels() { return *active_set; }

} // namespace simd
} // namespace quorvane

#endif
