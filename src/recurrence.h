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
// B(i, k) at B[i + (n + 1) * k], whose entries are all +0.0 but B(0, 0) = 1
// when they start.
#ifndef QUORVANE_RECURRENCE_H
#define QUORVANE_RECURRENCE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <locale>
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
// that a single short call never pays for one.
class interrupt_clock {
public:
  void add(std::int64_t terms) {
    since_ += terms;
    if (since_ >= between_checks) {
      r_calls::check_interrupt();
      since_ = 0;
    }
  }

private:
  static const std::int64_t between_checks = 1 << 18;
  std::int64_t since_ = 0;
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

// The rows of the fast loop into their places: B(r, c) = row_copy(r)[c]
// for 0 <= c <= r < n, each row copy cleared as it is read (the upper
// triangle of the result is zero), and the last row from its buffer.  Two
// rows at a time: a block B(r..r + 1, c..c + 1) is read as two pieces of row
// copies and written as two pieces of columns.  The columns are taken a
// tile at a time, so that on long inputs the lines being written stay in
// the first-level cache from one pair of rows to the next.
inline void rows_into_place(double *B, int n, const double *last_row) {
  const std::ptrdiff_t ld = n + 1;
  auto row_copy = [B, ld](int r) { return B + (r + 1) * ld; };
  auto move = [B, ld](double *row, int r, int c) {
    B[r + ld * c] = row[c];
    row[c] = 0.0;
  };
  const int tile = 128;
  for (int c0 = 0; c0 < n; c0 += tile) {
    const int c1 = std::min(c0 + tile, n);
    int r = c0; // rows above c0 have no columns in the tile
    for (; r + 1 < n; r += 2) {
      double *upper = row_copy(r);
      double *lower = row_copy(r + 1);
      const int shared = std::min(c1, r + 1); // columns both rows have
      int c = c0;
#if QUORVANE_VECTOR_TYPES
      typedef simd::portable_ops two;
      for (; c + 1 < shared; c += 2) {
        const two::V a = two::load(upper + c);
        const two::V b = two::load(lower + c);
        two::store(B + r + ld * c, two::V{a[0], b[0]});
        two::store(B + r + ld * (c + 1), two::V{a[1], b[1]});
        two::store(upper + c, two::zero());
        two::store(lower + c, two::zero());
      }
#endif
      for (; c < shared; ++c) {
        move(upper, r, c);
        move(lower, r + 1, c);
      }
      if (r + 1 < c1) {
        move(lower, r + 1, r + 1); // the diagonal of the lower row
      }
    }
    if (r < n) { // the last row copy, without a partner
      for (int c = c0, end = std::min(c1, r + 1); c < end; ++c) {
        move(row_copy(r), r, c);
      }
    }
  }
  for (int k = 1; k <= n; ++k) {
    B[n + ld * k] = last_row[k - 1];
  }
}

// The fast loop: the same terms added to the same sums in the same order,
// arranged for speed.  The sums of one row i are independent of each other,
// so the row kernel (simd/bell_row.h) advances them together, each still
// taking its terms in ascending j, starting from 0.0.
//
// The term for j multiplies (coef * x[j]), the same for every k, by row
// i - 1 - j of B.  Rows are strided in R's column-major storage, so each row
// r < n is also kept contiguously in the upper triangle of B, which is zero in
// the result and free until the end: B(r, 0..r) at column r + 1, rows 0..r.
// The last row has no room there and is formed in a buffer of its own.  Its
// buffer, the coefficients and their products with x are on the heap, 24 n
// bytes: a stack frame of that size could run past the end of a small
// thread's stack.
inline void fill_fast(const double *x, double *B, int n, interrupt_clock &clock) {
  if (n == 0) {
    return;
  }
  const std::ptrdiff_t ld = n + 1; // leading dimension of B
  auto row_copy = [B, ld](int r) { return B + (r + 1) * ld; };
  const simd::kernel_set &kernels = simd::kernels();
  coefficient_rows rows(n - 1, false);
  std::vector<double> scratch(3 * static_cast<std::size_t>(n));
  double *coef = scratch.data();
  double *coef_x = coef + n;
  double *last_row = coef_x + n;
#if defined(QUORVANE_POISON)
  // Debug builds: what the kernels must write before they read holds NaN,
  // so that a read too early shows in the result.
  for (std::ptrdiff_t col = 1; col <= n; ++col) {
    std::fill(B + col * ld, B + col * ld + col, std::numeric_limits<double>::quiet_NaN());
  }
  std::fill(scratch.begin(), scratch.end(), std::numeric_limits<double>::quiet_NaN());
#endif

  row_copy(0)[0] = 1.0; // B(0, 0)
  for (int i = 1; i <= n; ++i) {
    clock.add(static_cast<std::int64_t>(i) * (i + 1) / 2);
    if (const std::int64_t *table_row = rows.next(i - 1, coef)) {
      kernels.weigh_integers(i, table_row, x, coef_x); // rounded as they are weighed
    } else {
      kernels.weigh_doubles(i, coef, x, coef_x);
    }
    double *sums = last_row; // sums[k - 1] becomes B(i, k)
    if (i < n) {
      row_copy(i)[0] = 0.0; // B(i, 0)
      sums = row_copy(i) + 1;
    }
    kernels.bell_row(i, coef_x, row_copy(0), ld, sums);
  }
  rows_into_place(B, n, last_row);
}

} // namespace quorvane

#endif
