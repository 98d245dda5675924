// The recurrence at many points: the Bell matrices of the columns of an
// n x m matrix X, and the sums of Faa di Bruno's formula over them.  Each
// matrix is the one the single call computes for that column, bit for bit:
// the fast loop runs on it as it is (recurrence.h).
#ifndef QUORVANE_MANY_POINTS_H
#define QUORVANE_MANY_POINTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "ieee_ops.h"
#include "recurrence.h"

namespace quorvane {

// A fresh result of many megabytes costs more to touch for the first time,
// a page fault every 4 kB, than to compute.  On Linux, whole huge pages of
// its interior are asked for where the system lends them; elsewhere, or
// where it does not, nothing changes.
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

// B_p, p = 0..m - 1, the (n + 1) x (n + 1) matrices of the columns
// x_p = X + n * p, one after another in `out`, whose bits may be anything.
// The fast loop writes every entry of a matrix but B(n, 0), and reads
// nothing it has not written but into lanes it discards: the upper triangle
// holds the row copies, written before they are read and cleared as they
// go into place, and the lower triangle receives the rows.
inline void fill_many(const double *X, int n, R_xlen_t m, double *out, interrupt_clock &clock) {
  const std::size_t size = static_cast<std::size_t>(n + 1) * (n + 1);
  ask_for_huge_pages(out, size * m);
  for (R_xlen_t p = 0; p < m; ++p) {
    double *B = out + size * p;
#if defined(QUORVANE_POISON)
    std::fill(B, B + size, std::numeric_limits<double>::quiet_NaN());
#endif
    B[n] = 0.0; // B(n, 0)
    B[0] = 1.0;
    fill_fast(X + static_cast<std::size_t>(n) * p, B, n, clock);
    clock.add(n + 1); // a call of zero terms counts too
  }
}

// Faa di Bruno's formula at m points: for each column p,
//   H(i, p) = sum_{k = 0}^{i} F(k, p) * B_{i,k}(G(., p)),  i = 0..n,
// the sum starting from 0.0 and taking its terms in ascending k, each
// product and sum rounded on its own: the loop a user would write over the
// matrix of the column.  G is n x m, F and H are (n + 1) x m.  One matrix at
// a time, in a scratch of (n + 1)^2 doubles.
inline void faa_di_bruno(const double *F, const double *G, int n, R_xlen_t m, double *H,
                         interrupt_clock &clock) {
  const std::ptrdiff_t ld = n + 1;
  std::vector<double> B(static_cast<std::size_t>(ld) * ld);
  for (R_xlen_t p = 0; p < m; ++p) {
    fill_many(G + static_cast<std::size_t>(n) * p, n, 1, B.data(), clock);
    const double *f = F + static_cast<std::size_t>(ld) * p;
    double *h = H + static_cast<std::size_t>(ld) * p;
    for (int i = 0; i <= n; ++i) {
      double s = 0.0;
      for (int k = 0; k <= i; ++k) {
        s = ieee::sum(s, ieee::product(f[k], B[i + ld * k]));
      }
      h[i] = s;
    }
  }
}

} // namespace quorvane

#endif
