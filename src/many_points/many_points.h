// The recurrence at many points: the Bell matrices of the columns of an
// n x m matrix X, and the sums of Faa di Bruno's formula over them.  Each
// matrix is the one the single call computes for that column, bit for bit:
// the fast loop runs on it as it is (recurrence.h).
#ifndef QUORVANE_MANY_POINTS_H
#define QUORVANE_MANY_POINTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "../bell_polynomials/coefficients.h"
#include "../arithmetic/ieee_ops.h"
#include "../bell_polynomials/recurrence.h"
#include "../simd/dispatch.h"
#include "../platform/huge_pages.h"
#include "../platform/thread_pool.h"

namespace quorvane {


// The matrix of x, n elements, into B, whose bits may be anything: the fast
// loop writes every entry once, from rows it keeps in a scratch of its own.
inline void fill_matrix(const double *x, int n, double *B, interrupt_clock &clock) {
#if defined(QUORVANE_POISON)
  std::fill(B, B + static_cast<std::size_t>(n + 1) * (n + 1),
            std::numeric_limits<double>::quiet_NaN());
#endif
  fill_bell(x, B, n, clock);
  clock.add(n + 1); // a call of zero terms counts too
}

// Inputs of up to this many elements are computed several at once, one per
// lane of the kernels' vectors (simd/bell_lanes.h), in a scratch of about
// (n + 1)^2 vectors (kernels.h): 336 kB at n = 101 with AVX2.  Longer ones
// take the single call's loop one at a time, whose own working set is as
// large.
const int longest_in_lanes = 101;

// Several inputs at once, for the lanes of the kernels: the coefficients
// of rows 0..n - 1 as doubles, computed once, and the kernels' scratch.
class input_lanes {
public:
  input_lanes(int n, R_xlen_t m)
      : n_(n), kernels_(simd::kernels()),
        use_(n >= 1 && n <= longest_in_lanes && m >= kernels_.lanes) {
    if (!use_) {
      return;
    }
    coef_.resize(static_cast<std::size_t>(n) * (n + 1) / 2);
    coefficient_rows rows(n - 1, false);
    for (int r = 0; r < n; ++r) {
      rows.next_as_doubles(r, coef_.data() + static_cast<std::size_t>(r) * (r + 1) / 2);
    }
    work_.resize(simd::lanes_work(n) * kernels_.lanes);
  }
  bool used() const { return use_; }
  int lanes() const { return kernels_.lanes; }
  // The matrices of inputs X + l * n, l < lanes().
  void compute(const double *X, interrupt_clock &clock) {
    kernels_.bell_lanes(n_, coef_.data(), X, work_.data());
    clock.add(static_cast<std::int64_t>(n_) * (n_ + 1) * (n_ + 2) / 6 * kernels_.lanes);
  }
  // The matrices last computed into out + l * size, l < lanes().
  void place(double *out, std::size_t size) const {
    kernels_.place_lanes(n_, work_.data(), out, size);
  }
  // Faa di Bruno's sums of the matrices last computed, for the columns F + l
  // (n + 1) and H + l (n + 1), l < lanes().
  void faa_di_bruno(const double *F, double *H) { kernels_.faa_lanes(n_, F, work_.data(), H); }

private:
  int n_;
  const simd::kernel_set &kernels_;
  bool use_;
  std::vector<double> coef_;
  std::vector<double> work_;
};

// The work of the many-point functions, split into blocks of columns for
// the threads (thread_pool.h): whole groups of lanes, each block a few
// hundred thousand terms, and about four blocks a thread at least, so that
// the threads finish together.  Each thread keeps its own lanes' scratch.
class column_blocks {
public:
  // `terms`: the work of one column, by default its matrix's.
  column_blocks(int n, R_xlen_t m, int threads, double terms = 0) : n_(n), m_(m) {
    const int lanes = simd::kernels().lanes;
    if (terms <= 0) {
      terms = (static_cast<double>(n) + 1) * (n + 2) * (n + 3) / 6;
    }
    // A thread for every 2^19 terms at most (some 0.1 ms): waking one costs
    // more than a smaller share of the work.
    const double most = terms * static_cast<double>(m) / 524288.0;
    threads_ = threads < most ? threads : static_cast<int>(most);
    threads_ = threads_ < 1 ? 1 : threads_;
    R_xlen_t block = static_cast<R_xlen_t>(262144.0 / terms) + 1;
    const R_xlen_t even_share = (m + 4 * threads_ - 1) / (4 * threads_);
    block = block < even_share ? block : even_share;
    block = (block + lanes - 1) / lanes * lanes; // whole groups of lanes
    block_ = block < 1 ? 1 : block;
    scratch_.resize(threads_);
  }
  std::int64_t count() const { return (m_ + block_ - 1) / block_; }
  int threads() const { return threads_; }
  R_xlen_t first(std::int64_t t) const { return t * block_; }
  R_xlen_t last(std::int64_t t) const { return first(t) + block_ < m_ ? first(t) + block_ : m_; }
  // The lanes of the thread in `slot`, made on first use.
  input_lanes &lanes(int slot) {
    if (!scratch_[slot]) {
      scratch_[slot].reset(new input_lanes(n_, m_));
    }
    return *scratch_[slot];
  }

private:
  int n_;
  R_xlen_t m_;
  int threads_ = 1;
  R_xlen_t block_ = 1;
  std::vector<std::unique_ptr<input_lanes>> scratch_;
};

// Runs block(t, clock, slot) for every block of columns, on the threads;
// the calling thread's clock looks for interrupts.
template <class Block> void for_each_block(column_blocks &blocks, interrupt_clock &clock, Block block) {
  threads::pool::instance().run(blocks.count(), blocks.threads(), [&](std::int64_t t, int slot) {
    if (slot == 0) {
      block(t, clock, slot);
    } else {
      interrupt_clock counting(false);
      block(t, counting, slot);
    }
  });
}

// B_p, p = 0..m - 1, the (n + 1) x (n + 1) matrices of the columns
// x_p = X + n * p, one after another in `out`.
inline void fill_many(const double *X, int n, R_xlen_t m, double *out, interrupt_clock &clock, int threads) {
  const std::size_t size = static_cast<std::size_t>(n + 1) * (n + 1);
  ask_for_huge_pages(out, size * m);
  column_blocks blocks(n, m, threads);
  for_each_block(blocks, clock, [&](std::int64_t t, interrupt_clock &c, int slot) {
    const R_xlen_t end = blocks.last(t);
    R_xlen_t p = blocks.first(t);
    input_lanes &lanes = blocks.lanes(slot);
    for (; lanes.used() && p + lanes.lanes() <= end; p += lanes.lanes()) {
      lanes.compute(X + static_cast<std::size_t>(n) * p, c);
      lanes.place(out + size * p, size);
    }
    for (; p < end; ++p) {
      fill_matrix(X + static_cast<std::size_t>(n) * p, n, out + size * p, c);
    }
  });
}

// One column of Faa di Bruno's sums, h(i) = sum_k f(k) * B(i, k), from the
// matrix B of its inner series.
inline void faa_di_bruno_column(const double *f, const double *B, int n, double *h) {
  const std::ptrdiff_t ld = n + 1;
  for (int i = 0; i <= n; ++i) {
    double s = 0.0;
    for (int k = 0; k <= i; ++k) {
      s = ieee::sum(s, ieee::product(f[k], B[i + ld * k]));
    }
    h[i] = s;
  }
}

// Faa di Bruno's formula at m points: for each column p,
//   H(i, p) = sum_{k = 0}^{i} F(k, p) * B_{i,k}(G(., p)),  i = 0..n,
// the sum starting from 0.0 and taking its terms in ascending k, each
// product and sum rounded on its own: the loop a user would write over the
// matrix of the column.  G is n x m, F and H are (n + 1) x m.  Several
// matrices at a time in the kernels' lanes, and the rest one at a time, in
// a scratch of (n + 1)^2 doubles.
inline void faa_di_bruno(const double *F, const double *G, int n, R_xlen_t m, double *H,
                         interrupt_clock &clock, int threads) {
  const std::ptrdiff_t ld = n + 1;
  column_blocks blocks(n, m, threads);
  for_each_block(blocks, clock, [&](std::int64_t t, interrupt_clock &c, int slot) {
    const R_xlen_t end = blocks.last(t);
    R_xlen_t p = blocks.first(t);
    input_lanes &lanes = blocks.lanes(slot);
    for (; lanes.used() && p + lanes.lanes() <= end; p += lanes.lanes()) {
      lanes.compute(G + static_cast<std::size_t>(n) * p, c);
      lanes.faa_di_bruno(F + static_cast<std::size_t>(ld) * p, H + static_cast<std::size_t>(ld) * p);
    }
    std::vector<double> B(end > p ? static_cast<std::size_t>(ld) * ld : 0);
    for (; p < end; ++p) {
      fill_matrix(G + static_cast<std::size_t>(n) * p, n, B.data(), c);
      faa_di_bruno_column(F + static_cast<std::size_t>(ld) * p, B.data(), n,
                          H + static_cast<std::size_t>(ld) * p);
    }
  });
}

// The same with one column of G for every column of F: its matrix is
// computed once, and each column of H has the bits of the call with G
// repeated.  The matrix is laid out by rows for the kernel (simd/faa_rows.h),
// which takes 2 W columns of F at a time.
inline void faa_di_bruno_one_inner(const double *F, const double *G, int n, R_xlen_t m, double *H,
                                   interrupt_clock &clock, int threads) {
  const simd::kernel_set &kernels = simd::kernels();
  const std::ptrdiff_t ld = n + 1;
  std::vector<double> rows;
  {
    std::vector<double> B(static_cast<std::size_t>(ld) * ld);
    fill_matrix(G, n, B.data(), clock);
    rows.resize(static_cast<std::size_t>(ld) * (ld + 1) / 2);
    for (int i = 0; i <= n; ++i) {
      double *row = rows.data() + static_cast<std::size_t>(i) * (i + 1) / 2;
      for (int k = 0; k <= i; ++k) {
        row[k] = B[i + ld * k];
      }
    }
  }
  const int group = 2 * kernels.lanes;
  // A column costs (n + 1)(n + 2)/2 terms here.
  column_blocks blocks(n, m, threads, (static_cast<double>(n) + 1) * (n + 2) / 2);
  for_each_block(blocks, clock, [&](std::int64_t t, interrupt_clock &c, int) {
    std::vector<double> fs(static_cast<std::size_t>(ld) * group);
    for (R_xlen_t p = blocks.first(t); p < blocks.last(t); p += group) {
      const int count = static_cast<int>(std::min<R_xlen_t>(group, blocks.last(t) - p));
      kernels.faa_rows(n, rows.data(), F + static_cast<std::size_t>(ld) * p, ld, count, fs.data(),
                       H + static_cast<std::size_t>(ld) * p);
      c.add(static_cast<std::int64_t>(count) * (ld * (ld + 1) / 2));
    }
  });
}

} // namespace quorvane

#endif
