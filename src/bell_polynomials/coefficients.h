// The binomial coefficients of the recurrence: the table C, the limits they
// set, and where each row's coefficients come from.
//
//   rows 0 to 66     the table C, exact 64-bit integers, refilled by
//                    precompute_combinations() at the start of every call;
//   rows 67 to 100   pairs of doubles whose sum is the coefficient exactly
//                    (exact_binomials.h), in the fast loop;
//   rows 101 to 1029 multi-word integers (exact_binomials.h), and so are
//                    all rows past 66 in the traced loop, which prints them.
//
// The fast loop of a single matrix takes rows 67 and on from a table of
// their nearest doubles that calls share (nearest_binomials), made once from
// the same sources.
//
// Whatever the source, coefficient c of row r reaches the recurrence as the
// double nearest to C(r, c), so the source never changes a result.
#ifndef QUORVANE_COEFFICIENTS_H
#define QUORVANE_COEFFICIENTS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exact_binomials.h"
#include "../simd/dispatch.h"

#if defined(__ELF__)
// Visible, but bound to this library's own definition: a symbol of the same
// name in a library loaded before this one cannot take its place.
#define QUORVANE_VISIBLE __attribute__((visibility("protected")))
#elif defined(__GNUC__)
#define QUORVANE_VISIBLE __attribute__((visibility("default")))
#else
#define QUORVANE_VISIBLE
#endif

namespace quorvane {

// Largest input length.  The recurrence for n elements needs the binomial
// coefficients of rows 0 to n - 1 as doubles; C(1029, 514) is the largest
// coefficient below the largest double, and C(1030, 515) would round to
// infinity.
const int max_length = 1030;

// Rows of the table C.
const int table_rows = 101;

// Last row of the table whose coefficients all fit in a signed 64-bit integer;
// C(66, 33) is the largest of them and C(67, 33) > 2^63 - 1.
const int last_exact_row = 66;

// Last row kept as pairs of doubles.
const int last_pair_row = binomial_pairs::last_row;

} // namespace quorvane

// Binomial coefficients, C[r][c] = C(r, c) for 0 <= c <= r <= 100, rows stored
// one after another.  Rows 0 to 66 are exact.  From row 67 on, an entry whose
// coefficient exceeds 2^63 - 1 holds 2^63 - 1 instead: the computation takes
// the rows past 66 from exact arithmetic (see above), so the table only has
// to stay well defined there.  Entries above the diagonal are zero at load
// and only zeros are ever written there (the vector Pascal rows write past
// the diagonal, where the rule on the zeros above gives zero again).
QUORVANE_VISIBLE std::int64_t C[quorvane::table_rows][quorvane::table_rows];

QUORVANE_VISIBLE void precompute_combinations() {
  for (int r = 0; r < quorvane::table_rows; ++r) {
    C[r][0] = 1;
    C[r][r] = 1;
  }
  const quorvane::simd::kernel_set &kernels = quorvane::simd::kernels();
  for (int r = 2; r < quorvane::table_rows; ++r) {
    kernels.pascal_row(C[r - 1], C[r], r);
  }
}

namespace quorvane {

// The coefficients of rows 0, 1, 2, ... in turn, as the recurrence reaches
// them, for an input whose last row is `last_row`.  Exact words follow every
// row past 66 when some row needs them: every such row for the trace, only
// those past 100 otherwise.
class coefficient_rows {
public:
  coefficient_rows(int last_row, bool traced)
      : wide_{last_exact_row, binomial_words(last_row), {}},
        use_pairs_(!traced && last_row > last_exact_row) {
    if (traced ? last_row > last_exact_row : last_row > last_pair_row) {
      wide_.words.assign(static_cast<std::size_t>(last_row / 2 + 1) * wide_.width, 0);
      for (int c = 0; c <= last_exact_row / 2; ++c) {
        wide_.words[static_cast<std::size_t>(c) * wide_.width] =
            static_cast<std::uint64_t>(C[last_exact_row][c]);
      }
    }
    if (use_pairs_) {
      start_binomial_pairs(pairs_, last_exact_row, C[last_exact_row]);
    }
  }

  // Row r, the next one: the row of the table C for r <= 66, coef then
  // untouched; otherwise nullptr, with coef[c] the double nearest to C(r, c),
  // c = 0..r.
  const std::int64_t *next(int r, double *coef) {
    if (r <= last_exact_row) {
      return C[r];
    }
    if (!wide_.words.empty()) {
      next_binomial_row(wide_);
    }
    if (use_pairs_ && r <= last_pair_row) {
      next_binomial_pairs(pairs_);
      const double *high = pairs_.high[r % 2];
      for (int c = 0; c <= r / 2; ++c) {
        coef[c] = coef[r - c] = high[c];
      }
      return nullptr;
    }
    const int words = binomial_words(r);
    const std::uint64_t *entry = wide_.words.data();
    for (int c = 0; c <= r / 2; ++c, entry += wide_.width) {
      coef[c] = coef[r - c] =
          words == 2 ? nearest_double(entry[1], entry[0]) : nearest_double(entry, words);
    }
    return nullptr;
  }

  // Row r, the next one, as nearest doubles whatever its source.
  void next_as_doubles(int r, double *coef) {
    if (const std::int64_t *row = next(r, coef)) {
      for (int c = 0; c <= r / 2; ++c) {
        coef[c] = coef[r - c] = nearest_double(static_cast<std::uint64_t>(row[c]));
      }
    }
  }

  // The exact coefficients of row r, the last one reached, as decimal
  // integers.
  std::vector<std::string> decimals(int r) const {
    std::vector<std::string> decimal(static_cast<std::size_t>(r) + 1);
    for (int c = 0; c <= r; ++c) {
      decimal[c] =
          r <= last_exact_row ? std::to_string(C[r][c]) : to_decimal(wide_.entry(c), wide_.width);
    }
    return decimal;
  }

private:
  binomial_row wide_;
  binomial_pairs pairs_;
  bool use_pairs_;
};

// Rows 67 to `last` of the coefficients as the doubles nearest to them,
// which are the same for every input: made by the first call that needs
// them, from coefficient_rows, and kept for the calls after (4.2 MB with
// every row to 1029), until the library is unloaded.  A call that needs
// more rows makes them all anew, and a call keeps the rows it took while it
// runs, whatever calls on other threads make.  Rows 0..66 are the table C's.
class nearest_binomials {
public:
  static std::shared_ptr<const nearest_binomials> rows_to(int last) {
    kept &k = instance();
    std::lock_guard<std::mutex> lock(k.mutex);
    if (!k.rows || k.rows->last_ < last) {
      k.rows.reset(); // the old rows go first where no call holds them
      k.rows.reset(new nearest_binomials(last));
    }
    return k.rows;
  }
  static void release() {
    kept &k = instance();
    std::lock_guard<std::mutex> lock(k.mutex);
    k.rows.reset();
  }
  // C(r, 0..r), r > 66
  const double *row(int r) const { return values_.data() + offset(r); }

private:
  explicit nearest_binomials(int last) : last_(last), values_(offset(last + 1)) {
    coefficient_rows rows(last, false);
    for (int r = 0; r <= last; ++r) {
      rows.next(r, r > last_exact_row ? values_.data() + offset(r) : nullptr);
    }
  }
  static std::size_t offset(int r) {
    const std::size_t first = last_exact_row + 1;
    return (static_cast<std::size_t>(r) * (r + 1) - first * (first + 1)) / 2;
  }
  struct kept {
    std::mutex mutex;
    std::shared_ptr<const nearest_binomials> rows;
  };
  static kept &instance() {
    static kept *const k = new kept; // never destroyed, like the pool
    return *k;
  }

  int last_;
  std::vector<double> values_;
};

} // namespace quorvane

#endif
