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
#include "ieee_ops.h"
#include "r_calls.h"
#include "simd/dispatch.h"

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
// every way out: the rows of B (row_layout), the coefficient-weighted
// elements of x and, past row 66 of the coefficients, the row of
// coefficients as doubles.  At most the size of the result, whatever n:
// about half of it for long inputs, (n + 1)(n + 2) / 2 + n doubles for
// short ones.
//
// The memory outlives the call: one block is kept for the next call, so that
// a loop of calls works in pages the system has already given, instead of
// having them faulted in afresh each time (glibc gives blocks this large
// back to the system when they are freed).  One call at a time holds it;
// worker threads, and a call while it is held, take memory of their own.
// Blocks up to 32 MB are kept (a scratch at n = 1030 is about 4 MB), until
// the library is unloaded.
class kept_memory {
public:
  static double *take(std::size_t size, std::unique_ptr<double[]> &own) {
    kept &k = instance();
    {
      std::lock_guard<std::mutex> lock(k.mutex);
      if (!k.taken && size <= largest_kept) {
        if (k.capacity < size) {
          k.block.reset();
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

class fast_scratch {
public:
  explicit fast_scratch(int n) : layout(n) {
    const std::size_t rows_size = layout.offset(n + 1);
    const std::size_t slack = layout.align == 8 ? 7 : 0; // to a 64-byte boundary
    const std::size_t coef_size = n - 1 > last_exact_row ? n : 0;
    const std::size_t size = rows_size + slack + n + coef_size;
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
    coef = coef_x + n;
  }
  ~fast_scratch() { kept_memory::give_back(base_); }
  fast_scratch(const fast_scratch &) = delete;
  fast_scratch &operator=(const fast_scratch &) = delete;
  double *row(int r) const { return rows + layout.offset(r); }

  row_layout layout;
  double *rows;
  double *coef_x;
  double *coef;

private:
  double *base_;
  std::unique_ptr<double[]> memory_; // when the kept block is held elsewhere
};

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
  coefficient_rows rows(n - 1, false);
  fast_scratch scratch(n);
  const int align = scratch.layout.align;
  double *coef_x = scratch.coef_x;

  scratch.row(0)[0] = 1.0; // B(0, 0)
  double *above = scratch.row(0);
  for (int i = 1; i <= n; ++i) {
    clock.add(static_cast<std::int64_t>(i) * (i + 1) / 2);
    if (const std::int64_t *table_row = rows.next(i - 1, scratch.coef)) {
      kernels.weigh_integers(i, table_row, x, coef_x); // rounded as they are weighed
    } else {
      kernels.weigh_doubles(i, scratch.coef, x, coef_x);
    }
    double *row = scratch.row(i);
    row[0] = 0.0; // B(i, 0)
    kernels.bell_row(i, coef_x, above, align, row + 1);
    above = row;
  }
  kernels.place_rows(scratch.rows, align, n, B);
}

} // namespace quorvane

#endif
