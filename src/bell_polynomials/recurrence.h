// The recurrence of the partial Bell polynomials, the one statement of the
// order of its operations:
//
//   B(0, 0) = 1,   B(i, 0) = B(0, i) = 0 for i >= 1,
//   B(i, k) = sum_{j = 0}^{i - k} C(i - 1, j) * x[j] * B(i - 1 - j, k - 1),
//
// where x[j] is x_{j+1}.  The result is defined bit for bit: every term is
// formed as (coef * x[j]) * B(i - 1 - j, k - 1), zero factors included, with
// coef the double nearest to the exact binomial coefficient (coefficients.h),
// and each sum starts from 0.0 and adds its terms one by one, j ascending,
// each operation rounded on its own (ieee_ops.h).  The two loops below, the
// traced one and the fast one, keep exactly that.
//
// Both fill B, the (n + 1) x (n + 1) matrix in R's column-major storage,
// B(i, k) at B[i + (n + 1) * k]; the traced loop needs its entries all +0.0
// but B(0, 0) = 1 when it starts, the fast one writes every entry.
#ifndef QUORVANE_RECURRENCE_H
#define QUORVANE_RECURRENCE_H

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "coefficients.h"
#include "../arithmetic/ieee_ops.h"
#include "../platform/kept_memory.h"
#include "../platform/result_warmer.h"
#include "../platform/r_calls.h"
#include "../simd/dispatch.h"
#include "../platform/thread_pool.h"

namespace quorvane {

// Looks for an interrupt after every so much work, counted in terms of the
// recurrence across however many matrices a call computes: well under a
// millisecond between two looks, and more than a short input ever does, so
// that a single short call never pays for one.  A worker thread's clock
// (looks = false) only counts: R is asked by the calling thread alone.
class interrupt_clock {
public:
  explicit interrupt_clock(bool looks = true) : looks_(looks) {}
  void add(std::int64_t terms) {
    since_ += terms;
    if (since_ >= between_checks) {
      if (looks_) {
        r_calls::check_interrupt();
      }
      since_ = 0;
    }
  }

private:
  static const std::int64_t between_checks = 1 << 18;
  std::int64_t since_ = 0;
  bool looks_;
};

// The traced loop: the recurrence exactly as stated, reporting each term on
// the console before it is added.  Two lines per term:
//   i k j+1 term
//   coefficient x[j] B(i-1-j, k-1)
// Doubles in the default notation of an output stream, the coefficient as a
// decimal integer.  The lines of a term are formatted in a private stream in
// the classic locale, whose notation neither the caller nor another library
// can change, and reach the console in one piece, where R may take an
// interrupt.
inline void fill_traced(const double *x, double *B, int n) {
  const std::ptrdiff_t ld = n + 1;
  coefficient_rows rows(n - 1, true);
  std::vector<double> coef(static_cast<std::size_t>(n) + 1);
  std::ostringstream line;
  line.imbue(std::locale::classic());
  for (int i = 1; i <= n; ++i) {
    r_calls::check_interrupt(); // a trace of a long input takes seconds
    rows.next_as_doubles(i - 1, coef.data());
    const std::vector<std::string> decimal = rows.decimals(i - 1);
    for (int k = 1; k <= i; ++k) {
      double s = 0.0;
      for (int j = 0; j <= i - k; ++j) {
        const double below = B[(i - 1 - j) + ld * (k - 1)];
        const double t = ieee::product(coef[j] * x[j], below);
        line.str(std::string());
        line << i << ' ' << k << ' ' << j + 1 << ' ' << t << '\n'
             << decimal[j] << ' ' << x[j] << ' ' << below << '\n';
        r_calls::console_write(line.str());
        s = ieee::sum(s, t);
      }
      B[i + ld * k] = s;
    }
  }
}

// Where the fast loop keeps the rows of B: row r, B(r, 0..r), in
// row_capacity(r) doubles (simd/bell_row.h), one row after another.  From
// 16 elements on, each row is padded to a multiple of eight doubles and the
// first starts on a 64-byte boundary, so that every row does too and the
// strips of the row kernel read whole aligned vectors that never straddle
// two cache lines; shorter inputs, whose rows hardly take a vector, keep
// their rows packed, so that the scratch never outgrows the result.
struct row_layout {
  explicit row_layout(int n) : align(n >= 16 ? 8 : 1) {}
  // Doubles before row r: the sum of the capacities of rows 0..r - 1, in
  // closed form (r = 8q + m for the padded rows).
  std::size_t offset(int r) const {
    const std::size_t ur = static_cast<std::size_t>(r);
    if (align == 1) {
      return ur * (ur + 1) / 2;
    }
    const std::size_t q = ur / 8, m = ur % 8;
    return 8 * ur + 32 * q * (q - (q > 0 ? 1 : 0)) + 8 * m * q;
  }
  int align;
};

// The private memory of the fast loop, outside R's heap and released on
// every way out: the rows of B (row_layout) and the coefficient-weighted
// elements of x.  At most the size of the result, whatever n: about half
// of it for long inputs, (n + 1)(n + 2) / 2 + n doubles for short ones, in
// the block that outlives the call (kept_memory.h).
//
class fast_scratch {
public:
  explicit fast_scratch(int n) : layout(n) {
    const std::size_t rows_size = layout.offset(n + 1);
    const std::size_t slack = layout.align == 8 ? 7 : 0; // to a 64-byte boundary
    const std::size_t size = rows_size + slack + n;
    base_ = kept_memory::take(size, memory_);
#if defined(QUORVANE_POISON)
    // Debug builds: what the kernels must write before they read holds NaN,
    // so that a read too early shows in the result.
    std::fill(base_, base_ + size, std::numeric_limits<double>::quiet_NaN());
#endif
    double *p = base_;
    if (slack != 0) {
      p += (64 - reinterpret_cast<std::uintptr_t>(p) % 64) % 64 / sizeof(double);
    }
    rows = p;
    coef_x = base_ + rows_size + slack;
  }
  ~fast_scratch() { kept_memory::give_back(base_); }
  fast_scratch(const fast_scratch &) = delete;
  fast_scratch &operator=(const fast_scratch &) = delete;
  double *row(int r) const { return rows + layout.offset(r); }

  row_layout layout;
  double *rows;
  double *coef_x;

private:
  double *base_;
  std::unique_ptr<double[]> memory_; // when the kept block is held elsewhere
};

// The weights of row i, C(i - 1, j) * x[j] for j < i, each product rounded:
// from the table's integers up to row 66 (rounded as they are weighed),
// then from the shared nearest doubles.
inline void weigh_row(const simd::kernel_set &kernels, int i, const nearest_binomials *binomials,
                      const double *x, double *coef_x) {
  if (i - 1 <= last_exact_row) {
    kernels.weigh_integers(i, C[i - 1], x, coef_x);
  } else {
    kernels.weigh_doubles(i, binomials->row(i - 1), x, coef_x);
  }
}

// The fast loop: the same terms added to the same sums in the same order,
// arranged for speed.  The sums of one row i are independent of each other,
// so the row kernel (simd/bell_row.h) advances them together, each still
// taking its terms in ascending j, starting from 0.0.
//
// The term for j multiplies (coef * x[j]), the same for every k, by row
// i - 1 - j of B.  Rows are strided in R's column-major storage, so they are
// formed in a scratch of their own (fast_scratch) and put into B at the end
// (simd/place_rows.h), which writes every entry of B once: B's bits on entry
// do not matter, and the result is never cleared first.
inline void fill_fast(const double *x, double *B, int n, interrupt_clock &clock) {
  if (n == 0) {
    B[0] = 1.0;
    return;
  }
  const simd::kernel_set &kernels = simd::kernels();
  const std::shared_ptr<const nearest_binomials> binomials =
      n - 1 > last_exact_row ? nearest_binomials::rows_to(n - 1) : nullptr;
  fast_scratch scratch(n);
  const int align = scratch.layout.align;
  double *coef_x = scratch.coef_x;

  scratch.row(0)[0] = 1.0; // B(0, 0)
  double *above = scratch.row(0);
  result_warmer warm(B, n);
  for (int i = 1; i <= n; ++i) {
    clock.add(static_cast<std::int64_t>(i) * (i + 1) / 2);
    warm.row();
    weigh_row(kernels, i, binomials.get(), x, coef_x);
    double *row = scratch.row(i);
    row[0] = 0.0; // B(i, 0)
    kernels.bell_row(i, coef_x, above, align, row + 1);
    above = row;
  }
  kernels.place_rows(scratch.rows, align, n, B);
}

// The fast loop for long inputs, in panels.  Row by row, every row i reads
// the whole triangle of rows above it, some 4 MB at n = 1030, which lies
// beyond the second-level cache: the kernel waits on memory.  Here the
// columns go in panels of panel_lanes (32 with AVX2): panel p holds the
// strips at lane c0 = p * panel_lanes, the sums of B(i, c0 + 1 .. c0 +
// panel_lanes) for every row i, and reads only columns c0 .. c0 +
// panel_lanes - 1 of the rows above, which it keeps in a copy of its own,
// one row after another (256 kB at n = 1030), read at a fixed stride from
// the cache.  Each strip is the one the row-by-row loop runs, on the same
// data: the same bits.
//
// A panel needs the column before its own, c0, which the panel before it
// computes, so the panels can run on several threads as a wavefront: panel
// p takes row i once panel p - 1 has finished row i - 1.  The first
// panel_lanes - 1 rows of a panel are the ends of rows (bell_row.h's tail:
// a strip that reaches back into the columns of earlier panels), taken
// once every earlier panel has finished that row, with only the panel's own
// lanes written back.  Each thread has its own copy and rows a panel at a
// time; the calling thread alone looks for interrupts, and a call given up
// stops the panels waiting on it.
class panel_scratch {
public:
  panel_scratch(int n, int slots, int panel_lanes)
      : layout(n), n_(n), lanes_(panel_lanes), per_slot_(static_cast<std::size_t>(n + 1) * panel_lanes + panel_lanes) {
    const std::size_t rows_size = layout.offset(n + 1);
    // to a multiple of eight, so that the panels' copies start on 64 bytes too
    const std::size_t weights_size = (static_cast<std::size_t>(n) * (n + 1) / 2 + 7) & ~std::size_t{7};
    const std::size_t size = rows_size + 7 + weights_size + per_slot_ * slots;
    base_ = kept_memory::take(size, memory_);
#if defined(QUORVANE_POISON)
    std::fill(base_, base_ + size, std::numeric_limits<double>::quiet_NaN());
#endif
    rows = base_ + (64 - reinterpret_cast<std::uintptr_t>(base_) % 64) % 64 / sizeof(double);
    weights_ = rows + rows_size;
    slots_ = weights_ + weights_size;
  }
  ~panel_scratch() { kept_memory::give_back(base_); }
  panel_scratch(const panel_scratch &) = delete;
  panel_scratch &operator=(const panel_scratch &) = delete;

  double *row(int r) const { return rows + layout.offset(r); }
  // C(i - 1, j) * x[j], j < i: the weights of row i
  double *weights(int i) const { return weights_ + static_cast<std::size_t>(i - 1) * i / 2; }
  // The copy of a panel's columns in `slot`, row c0 first, panel_lanes
  // doubles a row (a multiple of eight: every row on a 64-byte boundary),
  // and after it the end of a row, for the tail's strip.
  double *panel(int slot) const { return slots_ + per_slot_ * slot; }
  double *tail(int slot) const { return panel(slot) + static_cast<std::size_t>(n_ + 1) * lanes_; }

  row_layout layout;
  double *rows;

private:
  int n_, lanes_;
  std::size_t per_slot_;
  double *weights_;
  double *slots_;
  double *base_;
  std::unique_ptr<double[]> memory_;
};

class panel_wavefront {
public:
  panel_wavefront(const double *x, int n, int threads)
      : kernels_(simd::kernels()), x_(x), n_(n), lanes_(kernels_.panel_lanes),
        count_((n + lanes_ - 1) / lanes_), threads_(std::max(1, std::min(threads, count_ + 1))),
        scratch_(n, threads_, lanes_), binomials_(nearest_binomials::rows_to(n - 1)),
        finished_(static_cast<std::size_t>(count_)) {
    for (int p = 0; p < count_; ++p) {
      finished_[p].value.store(p * lanes_);
    }
  }

  // Task 0 weighs the rows, the others are the panels, each waiting on the
  // tasks before it only: the pool hands them out in order, so that every
  // task waited on has been taken, and one thread alone takes them in turn.
  void fill(double *B, interrupt_clock &clock) {
    threads::run_or_give_up(count_ + 1, threads_, given_up_, [&](std::int64_t t, int slot) {
      interrupt_clock counts_only(false);
      interrupt_clock &own_clock = slot == 0 ? clock : counts_only;
      if (t == 0) {
        weigh_rows(own_clock);
      } else {
        run_panel(static_cast<int>(t - 1), slot, own_clock, B);
      }
    });
  }

private:
  // The weights of every row, C(i - 1, j) * x[j], and B(i, 0), row after
  // row.
  void weigh_rows(interrupt_clock &clock) {
    scratch_.row(0)[0] = 1.0; // B(0, 0)
    for (int i = 1; i <= n_ && !given_up_.load(std::memory_order_relaxed); ++i) {
      clock.add(i);
      scratch_.row(i)[0] = 0.0; // B(i, 0)
      weigh_row(kernels_, i, binomials_.get(), x_, scratch_.weights(i));
      weighed_.store(i, std::memory_order_release);
    }
  }

  void run_panel(int p, int slot, interrupt_clock &clock, double *B) {
    const int c0 = p * lanes_, W = kernels_.lanes, align = scratch_.layout.align;
    double *panel = scratch_.panel(slot);
    for (int i = c0 + 1; i <= n_; ++i) {
      clock.add(static_cast<std::int64_t>(i - c0) * lanes_);
      const bool tail = i < c0 + lanes_;
      // The row's weights; the rows a tail reaches back into, or the column
      // before the panel.
      if (!threads::wait_until(weighed_, i, given_up_)) {
        return;
      }
      for (int q = tail || p == 0 ? 0 : p - 1; q < p; ++q) {
        if (!threads::wait_until(finished_[q].value, tail ? i : i - 1, given_up_)) {
          return;
        }
      }
      copy_into_panel(i - 1, c0, panel);
      prefetch_weights(i + 1, i + 1 - c0);
      double *out = scratch_.row(i) + 1;
      if (!tail) {
        kernels_.panel_strip(i, c0, scratch_.weights(i), panel, out + c0);
      } else if (p == 0) {
        kernels_.bell_row(i, scratch_.weights(i), scratch_.row(i - 1), align, out);
      } else {
        const int first = i - ((i - c0 + W - 1) / W) * W;
        double *end = scratch_.tail(slot);
        kernels_.row_tail(i, c0, scratch_.weights(i), scratch_.row(i - 1), align, end);
        std::copy(end + (c0 - first), end + (i - first), out + c0);
      }
      finished_[p].value.store(i, std::memory_order_release);
    }
    // The panel's columns of the result, c0 .. c0 + panel_lanes - 1 (to
    // column n for the last), once column c0 is complete too.
    if (p > 0 && !threads::wait_until(finished_[p - 1].value, n_, given_up_)) {
      return;
    }
    const int k_end = p + 1 == count_ ? n_ + 1 : c0 + lanes_;
    kernels_.place_columns(scratch_.row(c0), align, n_, B, c0, k_end);
  }

  // The weights of the next row, which lie far from the ones read now: asked
  // for while this row's strip runs, so that the next strip does not start
  // by waiting on memory.
  void prefetch_weights(int i, int count) const {
    if (i <= n_) {
      const char *w = reinterpret_cast<const char *>(scratch_.weights(i));
      for (int b = 0; b < std::min(count, 64) * 8; b += 64) {
        __builtin_prefetch(w + b);
      }
    }
  }

  // Row r >= c0 into the panel's copy: its elements c0..r, up to the
  // panel's width.
  void copy_into_panel(int r, int c0, double *panel) const {
    if (r >= c0) {
      kernels_.copy_into_panel(scratch_.row(r) + c0, std::min(lanes_, r - c0 + 1),
                               panel + static_cast<std::ptrdiff_t>(r - c0) * lanes_);
    }
  }

  const simd::kernel_set &kernels_;
  const double *x_;
  int n_, lanes_, count_, threads_;
  panel_scratch scratch_;
  std::shared_ptr<const nearest_binomials> binomials_;
  std::vector<threads::lone_counter> finished_;
  std::atomic<int> weighed_{0};
  std::atomic<bool> given_up_{false};
};

// From this length on, the fast loop runs in panels (panel_wavefront),
// where the vectors are wide enough for them.
const int first_panel_length = 256;

inline void fill_bell(const double *x, double *B, int n, interrupt_clock &clock, int threads = 1) {
  if (n >= first_panel_length && simd::kernels().panel_lanes > 0) {
    panel_wavefront(x, n, threads).fill(B, clock);
  } else {
    fill_fast(x, B, n, clock);
  }
}

} // namespace quorvane

#endif
