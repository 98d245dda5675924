// GMP's memory while the correct mode runs: an allocation that fails ends
// the computation with std::bad_alloc instead of ending the process.
//
// GMP's own allocator (which MPFR uses too) prints "GNU MP: Cannot allocate
// memory" and calls abort() when malloc fails, and GMP's C code cannot be
// unwound from the middle of an operation.  So while a computation of the
// package's runs, GMP's functions are ours: the same malloc, realloc and
// free, and when malloc fails, a block of address space set aside at the
// start (the ballast) is given back to the system, malloc is asked again,
// and the failure is recorded.  GMP gets its memory and finishes the
// operation; the computation looks at the record where it looks for
// interrupts, and at its end, and throws std::bad_alloc, which the R
// functions refuse as a quorvane_memory_error.  Every block is malloc's,
// so blocks outlive the computation safely (MPFR's caches and pools).
//
// Ours are installed only while a computation runs, and only over GMP's
// defaults (also malloc, realloc and free): what other packages see, and
// any allocator they install, is left as it is.  Between the calls GMP has
// its defaults again.
#ifndef QUORVANE_CORRECT_GMP_MEMORY_H
#define QUORVANE_CORRECT_GMP_MEMORY_H

#include <gmp.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define QUORVANE_GMP_BALLAST_MMAP 1
#endif

#if defined(__ELF__)
// GMP's default functions, exported by every libgmp: ours replace only
// these.  Weak, so that a GMP without them leaves GMP's allocator alone.
extern "C" {
void *__gmp_default_allocate(std::size_t) __attribute__((weak));
void *__gmp_default_reallocate(void *, std::size_t, std::size_t) __attribute__((weak));
void __gmp_default_free(void *, std::size_t) __attribute__((weak));
}
#define QUORVANE_GMP_GUARD 1
#endif

namespace quorvane {
namespace correct {
namespace gmp_memory {

// 4 MB of address space, never touched: enough for the allocations of any
// one GMP operation of the correct mode, whose numbers have at most some
// tens of thousands of bits.
const std::size_t ballast_size = std::size_t{4} << 20;

struct state {
  std::mutex mutex;
  int depth = 0;
  bool installed = false;
  std::atomic<bool> failed{false};
  std::atomic<void *> ballast{nullptr};
};

inline state &the_state() {
  static state *const s = new state; // never destroyed: GMP may call in late
  return *s;
}

#if defined(QUORVANE_GMP_GUARD)
inline void *take_ballast() {
#if defined(QUORVANE_GMP_BALLAST_MMAP)
  void *b = mmap(nullptr, ballast_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return b == MAP_FAILED ? nullptr : b;
#else
  return std::malloc(ballast_size);
#endif
}

inline void give_back_ballast() {
  void *b = the_state().ballast.exchange(nullptr);
  if (b != nullptr) {
#if defined(QUORVANE_GMP_BALLAST_MMAP)
    munmap(b, ballast_size);
#else
    std::free(b);
#endif
  }
}

// After malloc or realloc has failed: the failure recorded, the ballast
// given back, and the allocation tried once more.  Only where that fails
// too is GMP's own allocator asked, which ends the process as it would
// have without us (GMP's C code cannot take a null block).
template <class Again, class Last> void *after_failure(Again again, Last last) {
  the_state().failed.store(true);
  give_back_ballast();
  void *p = again();
  return p != nullptr ? p : last();
}

inline void *allocate(std::size_t size) {
  const std::size_t n = size != 0 ? size : 1;
  void *p = std::malloc(n);
  return p != nullptr ? p
                      : after_failure([n] { return std::malloc(n); }, [n] { return __gmp_default_allocate(n); });
}

inline void *reallocate(void *old, std::size_t old_size, std::size_t size) {
  const std::size_t n = size != 0 ? size : 1;
  void *p = std::realloc(old, n);
  return p != nullptr ? p : after_failure([old, n] { return std::realloc(old, n); },
                                          [old, old_size, n] { return __gmp_default_reallocate(old, old_size, n); });
}

inline void release(void *p, std::size_t) { std::free(p); }
#endif

// Whether an allocation of GMP's failed since forget_failures().
inline bool failed() { return the_state().failed.load(); }

// At the start of a call: what failed in an earlier one is its own.
inline void forget_failures() { the_state().failed.store(false); }

// std::bad_alloc if an allocation of GMP's failed.
inline void throw_if_failed() {
  if (failed()) {
    throw std::bad_alloc();
  }
}

// Our functions for as long as it lives; nested guards (and guards on the
// worker threads) share the outermost one's.
class guard {
public:
  guard() {
#if defined(QUORVANE_GMP_GUARD)
    state &s = the_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.depth++ > 0) {
      return;
    }
    void *(*a)(std::size_t);
    void *(*r)(void *, std::size_t, std::size_t);
    void (*f)(void *, std::size_t);
    mp_get_memory_functions(&a, &r, &f);
    s.installed = __gmp_default_allocate != nullptr && a == __gmp_default_allocate &&
                  r == __gmp_default_reallocate && f == __gmp_default_free;
    if (s.installed) {
      void *b = take_ballast();
      if (b == nullptr) {
        s.installed = false;
        --s.depth;
        throw std::bad_alloc(); // not even the address space of the ballast
      }
      s.ballast.store(b);
      mp_set_memory_functions(allocate, reallocate, release);
    }
#endif
  }
  ~guard() {
#if defined(QUORVANE_GMP_GUARD)
    state &s = the_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (--s.depth > 0 || !s.installed) {
      return;
    }
    mp_set_memory_functions(nullptr, nullptr, nullptr); // GMP's defaults
    give_back_ballast();
    s.installed = false;
#endif
  }
  guard(const guard &) = delete;
  guard &operator=(const guard &) = delete;
};

} // namespace gmp_memory
} // namespace correct
} // namespace quorvane

#endif
