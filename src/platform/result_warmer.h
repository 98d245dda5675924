// A hint to the memory system for a result that R has just allocated.
#ifndef QUORVANE_RESULT_WARMER_H
#define QUORVANE_RESULT_WARMER_H

#include <cstddef>

namespace quorvane {

// The (n + 1) x (n + 1) result is memory R has just allocated, most of it
// out of the caches: writing it would wait on every line of it (placing
// the rows took a fifth of a single call at n = 101).  So, while the rows
// are computed, a share of its lines is asked for at each row, for
// writing, and the memory system brings them in while the arithmetic
// runs.  A hint only: nothing is read or written here.
class result_warmer {
public:
  result_warmer(double *B, int n)
      : next_(reinterpret_cast<char *>(B)), end_(next_ + sizeof(double) * (n + 1) * static_cast<std::size_t>(n + 1)),
        per_row_(static_cast<std::size_t>(end_ - next_) / (line * static_cast<std::size_t>(n > 0 ? n : 1)) + 1) {}
  void row() {
    for (std::size_t t = 0; t < per_row_ && next_ < end_; ++t, next_ += line) {
      __builtin_prefetch(next_, 1, 2);
    }
  }

private:
  static const std::size_t line = 64;
  char *next_, *end_;
  std::size_t per_row_;
};

} // namespace quorvane

#endif
