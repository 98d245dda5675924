// The log scale: the recurrence on numbers with an exponent of their own,
// so that nothing overflows or underflows between the arguments and the
// result, whatever their size.
//
// A scaled number is a pair (m, e) standing for m * 2^e: m a double, 1 <=
// |m| < 2 once normalised, and e an integer held exactly in a double.  Zero
// is m = 0 with e = zero_exponent, far below any real exponent, and a NaN or
// an infinity is m itself with e = special_exponent, far above, so that each
// keeps its part in a sum as it does in doubles.  Real exponents stay below
// 2^44 in size: the logarithms of the arguments are at most 2^32 in size
// (the R side refuses others), a product of at most 1031 of them adds their
// exponents, and every exponent sum is an exact integer in a double.
//
// The recurrence, with w(i, j) = C(i - 1, j) * x[j] and r = i - 1 - j,
//   B(i, k) = sum_j w(i, j) * B(r, k - 1),
// becomes, per entry, two passes over its terms: the largest term exponent
// e_max = max_j (e_w(i, j) + e_B(r, k - 1)), then the sum of the terms'
// mantissa products m_w * m_B, each times 2^(its exponent - e_max), taken j
// ascending from 0.0, each operation rounded on its own.  The scale factors
// are exact powers of two, down to 2^-1022, and terms further below are
// dropped: they are beneath the last bit of the sum.  The sum is normalised
// at the end.  (The vector kernels of simd/scaled_row.h do the same, lane
// by lane.)  So an entry's rounding errors are those of the recurrence in
// doubles, with no overflow or underflow on the way, and the result has the
// same bits on every platform.
#ifndef QUORVANE_LOG_SCALE_H
#define QUORVANE_LOG_SCALE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "../bell_polynomials/coefficients.h"
#include "../arithmetic/det_math.h"
#include "../arithmetic/ieee_ops.h"
#include "../simd/dispatch.h"
#include "../platform/thread_pool.h"

namespace quorvane {
namespace log_scale {

const double zero_exponent = -281474976710656.0;   // -2^48
const double special_exponent = 281474976710656.0; // 2^48
// Logarithms of the arguments beyond this size are refused by the R side.
const double largest_log = 4294967296.0; // 2^32

struct scaled {
  double m;
  double e;
};

// The bit casts of the package's exponential and logarithm.
using det::detail::bits;
using det::detail::from_bits;

// 2^d for an integer d held in a double, d <= 0: exact down to 2^-1022, and
// +0.0 below (so a term that far down drops out of its sum).
inline double power_of_two(double d) {
  if (d < -1022.0) {
    return 0.0;
  }
  const std::int64_t biased = static_cast<std::int64_t>(d) + 1023;
  return from_bits(static_cast<std::uint64_t>(biased) << 52);
}

// v as a scaled number.
inline scaled normalised(double v) {
  const std::uint64_t b = bits(v);
  const int biased = static_cast<int>((b >> 52) & 0x7ff);
  if (biased == 0x7ff) {
    return {v, special_exponent};
  }
  if (biased != 0) {
    return {from_bits((b & 0x800fffffffffffffu) | 0x3ff0000000000000u), static_cast<double>(biased - 1023)};
  }
  if (v == 0.0) {
    return {0.0, zero_exponent};
  }
  // A subnormal: 2^64 v is normal, exactly.
  const scaled s = normalised(ieee::product(v, 18446744073709551616.0));
  return {s.m, s.e - 64.0};
}

// The product of two scaled numbers, normalised.
inline scaled times(scaled a, scaled b) {
  const scaled p = normalised(ieee::product(a.m, b.m));
  if (p.e == special_exponent || p.e == zero_exponent) {
    return p;
  }
  return {p.m, (a.e + b.e) + p.e};
}

// exp(L) with the sign `sign` (-1, 0 or 1; 0 is the number 0), the number
// an argument on the log scale stands for.
inline scaled from_log(double L, double sign) {
  if (L != L) { // NaN or NA, kept as it is
    return {L, special_exponent};
  }
  if (sign == 0.0 || L == -std::numeric_limits<double>::infinity()) {
    return {0.0, zero_exponent};
  }
  if (L == std::numeric_limits<double>::infinity()) {
    return {sign < 0 ? -L : L, special_exponent};
  }
  double m;
  long long e;
  det::exp_split(L, &m, &e);
  return {sign < 0 ? -m : m, static_cast<double>(e)};
}

// log|v| and the sign of v, a scaled number: -Inf and 0 for zero, the NaN
// itself and NaN for a NaN.
inline void to_log(scaled v, double *L, double *sign) {
  if (v.m != v.m) {
    *L = v.m;
    *sign = v.m;
    return;
  }
  if (v.m == 0.0) {
    *L = -std::numeric_limits<double>::infinity();
    *sign = 0.0;
    return;
  }
  *sign = v.m < 0 ? -1.0 : 1.0;
  const double magnitude = v.m < 0 ? -v.m : v.m;
  *L = v.e == special_exponent ? magnitude : det::log_scaled(magnitude, static_cast<long long>(v.e));
}

// The numbers to_log() sends to the package's logarithm: a mantissa of
// magnitude in [1, 2) and a real exponent.
inline bool regular(double m, double e) {
  const double a = std::fabs(m);
  return a >= 1.0 && a < 2.0 && e != special_exponent;
}

// The room logs_of() works in: log_block magnitudes and their exponents.
const std::size_t log_block = 2048;
struct log_scratch {
  log_scratch() : store(2 * log_block) {} // off the stack, which a thread may have little of
  double *magnitude() { return store.data(); }
  double *exponent() { return store.data() + log_block; }
  std::vector<double> store;
};

// to_log() of count <= log_block scaled numbers (M[t], E[t]) into L and
// sign: all of them through the vector kernels (simd/log_mantissas.h, the
// bits of det::log_scaled()), those that are not regular as 1 * 2^0, and
// these then one by one.  Each result is its number's own.
inline void logs_of(const double *M, const double *E, std::size_t count, double *L, double *sign,
                    log_scratch &scratch) {
  double *magnitude = scratch.magnitude(), *exponent = scratch.exponent();
  std::size_t others = 0;
  for (std::size_t t = 0; t < count; ++t) {
    const bool ok = regular(M[t], E[t]);
    magnitude[t] = ok ? std::fabs(M[t]) : 1.0;
    exponent[t] = ok ? E[t] : 0.0;
    sign[t] = M[t] < 0 ? -1.0 : 1.0;
    others += ok ? 0 : 1;
  }
  simd::kernels().log_mantissas(count, magnitude, exponent, L);
  for (std::size_t t = 0; others > 0 && t < count; ++t) {
    if (!regular(M[t], E[t])) {
      to_log({M[t], E[t]}, L + t, sign + t);
      --others;
    }
  }
}

// to_log() of count scaled numbers, in blocks of log_block.
inline void to_logs_block(const double *M, const double *E, std::size_t count, double *L, double *sign) {
  log_scratch scratch;
  for (std::size_t first = 0; first < count; first += log_block) {
    const std::size_t size = std::min(log_block, count - first);
    logs_of(M + first, E + first, size, L + first, sign + first, scratch);
  }
}

// to_log() of count scaled numbers; with `threads` above 1, the blocks are
// shared out among the threads.
inline void to_logs(const double *M, const double *E, std::size_t count, double *L, double *sign, int threads = 1) {
  const std::size_t share = std::size_t{1} << 16;
  const std::int64_t shares = static_cast<std::int64_t>((count + share - 1) / share);
  if (threads <= 1 || shares <= 1) {
    to_logs_block(M, E, count, L, sign);
    return;
  }
  threads::pool::instance().run(shares, threads, [&](std::int64_t s, int) {
    const std::size_t first = static_cast<std::size_t>(s) * share;
    const std::size_t last = std::min(count, first + share);
    to_logs_block(M + first, E + first, last - first, L + first, sign + first);
  });
}

// The same for a Bell matrix of order n (n + 1 rows and columns), whose
// entries above the diagonal are zeros: those at once (-Inf, 0), the
// columns' lower parts through logs_of().
inline void to_logs_lower(const double *M, const double *E, int n, double *L, double *sign, int threads = 1) {
  const std::ptrdiff_t ld = n + 1;
  const auto columns = [&](int k_begin, int k_end) {
    log_scratch scratch;
    for (int k = k_begin; k < k_end; ++k) {
      std::fill(L + ld * k, L + ld * k + k, -std::numeric_limits<double>::infinity());
      std::fill(sign + ld * k, sign + ld * k + k, 0.0);
      const std::size_t at = static_cast<std::size_t>(ld * k + k);
      // n + 1 - k <= log_block, as n <= 1030
      logs_of(M + at, E + at, static_cast<std::size_t>(n + 1 - k), L + at, sign + at, scratch);
    }
  };
  const int per_share = 64;
  const int shares = (n + per_share) / per_share;
  if (threads <= 1 || shares <= 1) {
    columns(0, n + 1);
    return;
  }
  threads::pool::instance().run(shares, threads, [&](std::int64_t s, int) {
    const int k_begin = static_cast<int>(s) * per_share;
    columns(k_begin, std::min(n + 1, k_begin + per_share));
  });
}

// The sum of the terms a[t] * b[t], t = 0..count - 1, of scaled numbers
// given as mantissas and exponents, in the two passes described above.
inline scaled dot(int count, const double *am, const double *ae, std::ptrdiff_t a_step, const double *bm,
                  const double *be, std::ptrdiff_t b_step) {
  double e_max = zero_exponent + zero_exponent;
  for (int t = 0; t < count; ++t) {
    const double e = ae[t * a_step] + be[t * b_step];
    e_max = e > e_max ? e : e_max;
  }
  double s = 0.0;
  for (int t = 0; t < count; ++t) {
    const double scale = power_of_two((ae[t * a_step] + be[t * b_step]) - e_max);
    s = ieee::sum(s, ieee::product(ieee::product(am[t * a_step], bm[t * b_step]), scale));
  }
  const scaled sum = normalised(s);
  if (sum.e == special_exponent || sum.e == zero_exponent) {
    return sum;
  }
  return {sum.m, e_max + sum.e};
}

// Entry k of row i from the row kernel's sums: s in units of 2^T,
// normalised as dot() normalises it.
inline scaled from_sums(double s, double top) {
  const scaled sum = normalised(s);
  if (sum.e == special_exponent || sum.e == zero_exponent) {
    return sum;
  }
  return {sum.m, top + sum.e};
}

// Whether every element of x is finite (no special exponent).
inline bool all_finite(const scaled *x, int n) {
  for (int j = 0; j < n; ++j) {
    if (x[j].e == special_exponent) {
      return false;
    }
  }
  return true;
}

// From this length on, fill_scaled() sums its rows in panels, on the threads
// it is given.
const int first_panel_log_length = 200;

// Entries k_begin..k_end - 1 of row i from their row sums (simd/scaled_row.h)
// into M and E, and into row i of the triangles for the rows after it.
inline void put_entries(int i, int k_begin, int k_end, const double *sums, std::ptrdiff_t stride, int n, double *M,
                        double *E, const std::size_t *offset, double *row_m, double *row_e) {
  const std::ptrdiff_t ld = n + 1;
  for (int k = k_begin; k < k_end; ++k) {
    const scaled b = from_sums(sums[k - 1], sums[stride + k - 1]);
    M[i + ld * k] = b.m;
    E[i + ld * k] = b.e;
    if (i < n) {
      row_m[offset[i] + k] = b.m;
      row_e[offset[i] + k] = b.e;
    }
  }
}

// The columns of a panel (panels_of_rows): a multiple of 4 W, the widest
// group of the row kernel, for every instruction set (W <= 4).
const int log_panel = 16;

// The empty entries after each row of the triangles, and the sums' spare
// entries past the diagonal: enough for the widest group of lanes.
const int log_padding = 16;

// A panel's own copy of the columns its sums read, those of the panel but
// its last and the one before it: columns c0 .. c0 + log_panel - 1 of rows
// c0 .. n, c0 = k_begin - 1, each row of the copy on log_panel doubles (two
// cache lines, where the triangles' rows start anywhere), so that the row
// kernel's loads read whole lines of mantissas and of exponents, and all of
// it stays in the second-level cache (264 kB at n = 1030).  Entries not
// yet known, or above the diagonal, are empty (mantissa 0, exponent
// zero_exponent), as after the triangles' rows.  offset[r] is where row r
// starts less c0, as the row kernel wants it: offset[r] + c is column c.
class panel_copy {
public:
  explicit panel_copy(int n)
      : n_(n), m_store_(capacity(n)), e_store_(capacity(n)), m_(aligned(m_store_)), e_(aligned(e_store_)),
        offset_(static_cast<std::size_t>(n) + 1, 0) {}

  // Empty, for the panel of columns from c0 + 1.
  void start(int c0) {
    c0_ = c0;
    const std::size_t first = at(c0, c0), last = at(n_, c0) + log_panel;
    std::fill(m_ + first, m_ + last, 0.0);
    std::fill(e_ + first, e_ + last, zero_exponent);
    for (int r = c0; r <= n_; ++r) {
      offset_[r] = at(r, 0);
    }
  }
  // Entry (r, c), c0 <= c < c0 + log_panel.
  void put(int r, int c, double mantissa, double exponent) {
    m_[at(r, c)] = mantissa;
    e_[at(r, c)] = exponent;
  }
  const std::size_t *offset() const { return offset_.data(); }
  const double *m() const { return m_; }
  const double *e() const { return e_; }

private:
  // Row r at margin + (r - c0) log_panel, the margin (n doubles, rounded to
  // a line) keeping every offset positive.
  static std::size_t margin(int n) { return (static_cast<std::size_t>(n) + 7) / 8 * 8; }
  static std::size_t capacity(int n) { return margin(n) + (static_cast<std::size_t>(n) + 1) * log_panel + 8; }
  std::size_t at(int r, int c) const {
    return margin(n_) - c0_ + static_cast<std::size_t>(r - c0_) * log_panel + static_cast<std::size_t>(c);
  }
  // The first double of v on a 64-byte boundary (v has 8 to spare).
  static double *aligned(std::vector<double> &v) {
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(v.data());
    return v.data() + ((64 - a % 64) % 64) / sizeof(double);
  }

  int n_, c0_ = 0;
  std::vector<double> m_store_, e_store_;
  double *m_, *e_;
  std::vector<std::size_t> offset_;
};

// The rows of fill_scaled() where every element is finite, for long inputs,
// in panels of log_panel columns on `threads` threads.  Row by row, each row
// reads the whole of both triangles above it (8.5 MB at n = 1030), out of
// the second-level cache; panel p, the entries k = 1 + p log_panel .. of
// every row, reads only its own columns and the one just left of them, from
// a copy of its own (panel_copy), which stays in the cache from one row to
// the next.  First the weights of every row, C(i - 1, j) x[j], the rows
// handed out in turn; then the panels, in order, panel p taking row i once
// panel p - 1 has finished row i - 1 (the column before its own, which
// panel p - 1 hands on in a column of its own).  Each entry is the same
// sum, from the same weights, as row by row: the same bits.  The calling
// thread alone calls `every`, which may throw (an interrupt): the others
// then stop waiting.
template <class Progress>
void panels_of_rows(const scaled *x, int n, double *M, double *E, Progress &every, int threads) {
  const simd::kernel_set &kernels = simd::kernels();
  const std::ptrdiff_t ld = n + 1;
  const std::ptrdiff_t stride = n + 1 + log_padding;
  const std::shared_ptr<const nearest_binomials> binomials = nearest_binomials::rows_to(n - 1);
  const auto first_weight = [](int i) { return static_cast<std::size_t>(i - 1) * i / 2; };
  const int panels = (n + log_panel - 1) / log_panel;
  threads = std::max(1, std::min(threads, panels));
  std::vector<double> wm(first_weight(n + 1)), we(first_weight(n + 1));
  std::vector<double> sums(2 * static_cast<std::size_t>(stride) * threads);
  std::vector<threads::lone_counter> finished(static_cast<std::size_t>(panels));
  // The column before panel p's, as panel p - 1 finishes it (for p = 0,
  // column 0: B(0, 0) = 1, then zeros), entry r at p (n + 1) + r.
  std::vector<double> edge_m(static_cast<std::size_t>(ld) * panels, 0.0),
      edge_e(static_cast<std::size_t>(ld) * panels, zero_exponent);
  edge_m[0] = 1.0;
  edge_e[0] = 0.0;
  std::atomic<int> next_row{1}, weighed{0}, next_panel{0};
  std::atomic<bool> given_up{false};

  const auto weigh = [&](int i) {
    const int r = i - 1;
    double *m = wm.data() + first_weight(i), *e = we.data() + first_weight(i);
    for (int j = 0; j < i; ++j) {
      const double c = r <= last_exact_row ? nearest_double(static_cast<std::uint64_t>(C[r][j]))
                                           : binomials->row(r)[j];
      const scaled w = times(normalised(c), x[j]);
      m[j] = w.m;
      e[j] = w.e;
    }
  };
  const auto panel = [&](int p, panel_copy &copy, double *own_sums, bool reports) {
    const int k_begin = 1 + p * log_panel, k_end = std::min(k_begin + log_panel, n + 1);
    // The zeros of the panel's columns, above the diagonal (and column 0,
    // but for B(0, 0), with the first)
    for (int k = p == 0 ? 0 : k_begin; k < k_end; ++k) {
      for (int i = 0; i < (k == 0 ? n + 1 : k); ++i) {
        M[i + ld * k] = 0.0;
        E[i + ld * k] = zero_exponent;
      }
    }
    if (p == 0) {
      M[0] = 1.0;
      E[0] = 0.0;
    }
    copy.start(k_begin - 1);
    for (int i = k_begin; i <= n; ++i) {
      if (p > 0 && !threads::wait_until(finished[p - 1].value, i - 1, given_up)) {
        return;
      }
      const std::size_t before = static_cast<std::size_t>(ld) * p + (i - 1);
      copy.put(i - 1, k_begin - 1, edge_m[before], edge_e[before]);
      kernels.scaled_columns(i, k_begin, k_end, copy.offset(), wm.data() + first_weight(i),
                             we.data() + first_weight(i), copy.m(), copy.e(), own_sums, stride,
                             zero_exponent + zero_exponent);
      // the entries into the result, into the copy for the rows after i,
      // and the panel's last column for the next panel
      for (int k = k_begin; k < std::min(k_end, i + 1); ++k) {
        const scaled b = from_sums(own_sums[k - 1], own_sums[stride + k - 1]);
        M[i + ld * k] = b.m;
        E[i + ld * k] = b.e;
        if (k < k_end - 1) {
          copy.put(i, k, b.m, b.e);
        } else if (p + 1 < panels) {
          edge_m[static_cast<std::size_t>(ld) * (p + 1) + i] = b.m;
          edge_e[static_cast<std::size_t>(ld) * (p + 1) + i] = b.e;
        }
      }
      finished[p].value.store(i, std::memory_order_release);
      if (reports) {
        every(static_cast<std::int64_t>(log_panel) * (i - k_begin + 1));
      }
    }
  };
  threads::run_or_give_up(threads, threads, given_up, [&](std::int64_t, int slot) {
    for (int i; (i = next_row.fetch_add(1)) <= n && !given_up.load();) {
      weigh(i);
      weighed.fetch_add(1, std::memory_order_release);
    }
    if (!threads::wait_until(weighed, n, given_up)) {
      return;
    }
    double *own_sums = sums.data() + 2 * static_cast<std::size_t>(stride) * slot;
    panel_copy copy(n);
    for (int p; (p = next_panel.fetch_add(1)) < panels && !given_up.load();) {
      panel(p, copy, own_sums, slot == 0);
    }
  });
}

// The Bell matrix of x on the log scale, as scaled numbers: entry (i, k) at
// [i + (n + 1) * k] of M and E, R's column-major order.  x holds scaled
// numbers; `every` is called between rows with the number of terms done.
// Where every element is finite the rows are summed by the vector kernels
// (simd/scaled_row.h), on the rows of the triangle kept one after another,
// with the bits of dot() on R's columns, which does the rest.
//
// From first_panel_log_length on, the rows are summed in panels
// (panels_of_rows), on up to `threads` threads, with the same bits.
template <class Progress>
void fill_scaled(const scaled *x, int n, double *M, double *E, Progress every, int threads = 1) {
  const std::ptrdiff_t ld = n + 1;
  const bool by_rows = all_finite(x, n);
  const bool in_panels = by_rows && n >= first_panel_log_length;
  for (std::ptrdiff_t k = 0; k <= n && !in_panels; ++k) {
    // the zeros: above the diagonal and column 0 (in panels, each panel's own)
    const std::ptrdiff_t rows = k == 0 ? n + 1 : k;
    std::fill(M + ld * k, M + ld * k + rows, 0.0);
    std::fill(E + ld * k, E + ld * k + rows, zero_exponent);
  }
  M[0] = 1.0;
  E[0] = 0.0;
  if (n == 0) {
    return;
  }
  if (in_panels) {
    panels_of_rows(x, n, M, E, every, threads);
    return;
  }
  std::vector<double> coef(static_cast<std::size_t>(n) + 1);
  // w(i, j) for j = 0..i - 1: the term for j meets B(i - 1 - j, k - 1),
  // column k - 1 of B read from row i - 1 down.
  std::vector<double> wm(static_cast<std::size_t>(n)), we(static_cast<std::size_t>(n));
  std::vector<std::size_t> offset;
  std::vector<double> row_m, row_e, sums;
  std::ptrdiff_t stride = 0;
  if (by_rows) {
    offset.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int r = 0; r < n; ++r) {
      offset[r + 1] = offset[r] + r + 1 + log_padding;
    }
    row_m.assign(offset[n], 0.0);
    row_e.assign(offset[n], zero_exponent);
    row_m[0] = 1.0;
    row_e[0] = 0.0;
    stride = n + 1 + log_padding;
    sums.assign(2 * static_cast<std::size_t>(stride), 0.0);
  }
  const simd::kernel_set &kernels = simd::kernels();
  coefficient_rows rows(n - 1, false);
  for (int i = 1; i <= n; ++i) {
    rows.next_as_doubles(i - 1, coef.data());
    for (int j = 0; j < i; ++j) {
      const scaled w = times(normalised(coef[j]), x[j]);
      wm[j] = w.m;
      we[j] = w.e;
    }
    if (by_rows) {
      kernels.scaled_columns(i, 1, i + 1, offset.data(), wm.data(), we.data(), row_m.data(), row_e.data(), sums.data(),
                         stride, zero_exponent + zero_exponent);
      put_entries(i, 1, i + 1, sums.data(), stride, n, M, E, offset.data(), row_m.data(), row_e.data());
    } else {
      for (int k = 1; k <= i; ++k) {
        // terms j = 0..i - k, that is rows r = i - 1 - j from i - 1 down to k - 1
        const std::ptrdiff_t column = ld * (k - 1);
        const int count = i - k + 1;
        const scaled b = dot(count, wm.data(), we.data(), 1, M + column + (i - 1), E + column + (i - 1), -1);
        M[i + ld * k] = b.m;
        E[i + ld * k] = b.e;
      }
    }
    every(static_cast<std::int64_t>(i) * (i + 1) / 2);
  }
}

} // namespace log_scale
} // namespace quorvane

#endif
