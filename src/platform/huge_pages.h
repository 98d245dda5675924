// A fresh result of many megabytes costs more to touch for the first time,
// a page fault every 4 kB, than to compute.  On Linux, whole huge pages of
// its interior are asked for where the system lends them (transparent huge
// pages in "madvise" or "always" mode); elsewhere, or where it does not,
// nothing changes.  The values are not touched.
#ifndef QUORVANE_PLATFORM_HUGE_PAGES_H
#define QUORVANE_PLATFORM_HUGE_PAGES_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quorvane {

inline void ask_for_huge_pages(double *out, std::size_t count) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const std::uintptr_t huge = std::uintptr_t{1} << 21;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(out) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(out + count) & ~(huge - 1);
  if (end > begin) {
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
  }
#else
  (void)out;
  (void)count;
#endif
}

} // namespace quorvane

#endif
