// The scratch memory of the computations, one block of which is kept from
// one call to the next.
#ifndef QUORVANE_KEPT_MEMORY_H
#define QUORVANE_KEPT_MEMORY_H

#include <cstddef>
#include <memory>
#include <mutex>

namespace quorvane {

// Memory that outlives the call: one block is kept for the next call, so
// that a loop of calls works in pages the system has already given,
// instead of having them faulted in afresh each time (glibc gives blocks
// this large back to the system when they are freed).  One call at a time
// holds it; worker threads, and a call while it is held, take memory of
// their own.  Blocks up to 32 MB are kept (the fast loop's scratch at
// n = 1030 is about 4 MB, the correct mode's triangles 30 MB), until the
// library is unloaded.
class kept_memory {
public:
  static double *take(std::size_t size, std::unique_ptr<double[]> &own) {
    kept &k = instance();
    {
      std::lock_guard<std::mutex> lock(k.mutex);
      if (!k.taken && size <= largest_kept) {
        if (k.capacity < size) {
          // The old block goes first, so that the new one need not fit
          // beside it; until the new one is there, nothing is kept.  A
          // failed allocation throws with the capacity at 0, so the next
          // call allocates again instead of writing through a null block.
          k.block.reset();
          k.capacity = 0;
          k.block.reset(new double[size]);
          k.capacity = size;
        }
        k.taken = true;
        return k.block.get();
      }
    }
    own.reset(new double[size]);
    return own.get();
  }
  static void give_back(const double *memory) {
    kept &k = instance();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (memory == k.block.get()) {
      k.taken = false;
    }
  }
  static void release() {
    kept &k = instance();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (!k.taken) {
      k.block.reset();
      k.capacity = 0;
    }
  }

private:
  static const std::size_t largest_kept = std::size_t{4} << 20; // doubles: 32 MB
  struct kept {
    std::mutex mutex;
    std::unique_ptr<double[]> block;
    std::size_t capacity = 0;
    bool taken = false;
  };
  static kept &instance() {
    static kept *const k = new kept; // never destroyed: see thread_pool.h
    return *k;
  }
};

} // namespace quorvane

#endif
