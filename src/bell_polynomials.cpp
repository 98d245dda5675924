// Partial exponential Bell polynomials B(i, k) = B_{i,k}(x_1, ..., x_{i-k+1})
// by the recurrence
//
//   B(0, 0) = 1,   B(i, 0) = B(0, i) = 0 for i >= 1,
//   B(i, k) = sum_{j = 0}^{i - k} C(i - 1, j) * x[j] * B(i - 1 - j, k - 1),
//
// where x[j] is x_{j+1}.  The result is defined bit for bit: every term is
// formed as (coef * x[j]) * B(i - 1 - j, k - 1), zero factors included, with
// coef the double nearest to the exact binomial coefficient, and each sum
// starts from 0.0 and adds its terms one by one, j ascending.  Both ways of
// computing it below (the traced loop and the fast one) keep exactly that.

#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

// Binary64 arithmetic with every operation rounded on its own.  On 32-bit
// x86, compilers default to the x87 unit, which rounds to a 64-bit mantissa
// and to doubles only when a value is stored: results would depend on what
// the register allocator keeps in registers.  Every 32-bit x86 processor
// that R still runs on has SSE2, so the engine's arithmetic is compiled for
// it.  (x86-64 and the other targets R runs on have binary64 arithmetic.)
#if defined(__i386__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("sse2", "fpmath=sse")
#elif defined(__i386__) && defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#endif

#include "bell_kernels.h"
#include "exact_binomials.h"
#include "fp_environment.h"
#include "pascal_rows.h"
#include "unwinding.h"

using namespace Rcpp;

namespace {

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

// Work between two looks for an interrupt, in terms: well under a
// millisecond, and more than short inputs ever do, so that they never pay
// for a look.
const std::int64_t terms_between_checks = 1 << 18;

} // namespace

// Binomial coefficients, C[r][c] = C(r, c) for 0 <= c <= r <= 100, rows stored
// one after another.  Rows 0 to 66 are exact.  From row 67 on, an entry whose
// coefficient exceeds 2^63 - 1 holds 2^63 - 1 instead: the computation below
// takes the rows past 66 from exact multi-word arithmetic, so the table only
// has to stay well defined there.  Entries above the diagonal are never
// written.
std::int64_t C[table_rows][table_rows];

void precompute_combinations() {
  for (int r = 0; r < table_rows; ++r) {
    C[r][0] = 1;
    C[r][r] = 1;
  }
  // Pascal's rule, C[r][c] = C[r - 1][c - 1] + C[r - 1][c].  No entry of rows
  // up to 66 exceeds C(66, 33) < 2^63; past them the central coefficients
  // outgrow the type, and the sums, formed without sign where two entries of
  // at most 2^63 - 1 cannot wrap, saturate.  An entry below a saturated one
  // is saturated too, its coefficient being larger still.
  pascal_rows::fill(&C[0][0], table_rows, table_rows);
}

namespace {

// The binomial coefficients of rows 0, 1, 2, ... in turn, as the recurrence
// needs them: rows up to 66 from the table, later ones exact, walked down
// from row 66 by Pascal's rule in `wide`, which holds the last row reached.
// Its words are sized for rows up to `last_row`.
binomial_row start_wide_rows(int last_row) {
  binomial_row wide{last_exact_row, binomial_words(last_row), {}};
  if (last_row > last_exact_row) {
    wide.words.assign(static_cast<std::size_t>(last_row / 2 + 1) * wide.width, 0);
    for (int c = 0; c <= last_exact_row / 2; ++c) {
      wide.words[static_cast<std::size_t>(c) * wide.width] =
          static_cast<std::uint64_t>(C[last_exact_row][c]);
    }
  }
  return wide;
}

// coef[c] = the double nearest to C(r, c), c = 0..r, for r = 0, 1, 2, ...
// in turn.  Rows 67 to 100 come from `pairs` when it is given (the fast
// loop), which must have been started at row 66; otherwise, and past row
// 100, from `wide`, which follows every row past 66 whenever it has words.
void coefficients_as_doubles(binomial_row &wide, binomial_pairs *pairs, int r, double *coef) {
  if (r <= last_exact_row) {
    const std::int64_t *row = C[r];
    for (int c = 0; c <= r / 2; ++c) {
      coef[c] = coef[r - c] = nearest_double(static_cast<std::uint64_t>(row[c]));
    }
    return;
  }
  if (!wide.words.empty()) {
    next_binomial_row(wide);
  }
  if (pairs != nullptr && r <= binomial_pairs::last_row) {
    next_binomial_pairs(*pairs);
    const double *high = pairs->high[r % 2];
    for (int c = 0; c <= r / 2; ++c) {
      coef[c] = coef[r - c] = high[c];
    }
    return;
  }
  const int words = binomial_words(r);
  const std::uint64_t *entry = wide.words.data();
  for (int c = 0; c <= r / 2; ++c, entry += wide.width) {
    coef[c] = coef[r - c] = words == 2 ? nearest_double(entry[1], entry[0]) : nearest_double(entry, words);
  }
}

// The exact coefficients of row r as decimal integers, for the trace; called
// after coefficients_as_doubles() for the same row.
std::vector<std::string> coefficients_as_decimals(const binomial_row &wide, int r) {
  std::vector<std::string> decimal(static_cast<std::size_t>(r) + 1);
  for (int c = 0; c <= r; ++c) {
    decimal[c] =
        r <= last_exact_row ? std::to_string(C[r][c]) : to_decimal(wide.entry(c), wide.width);
  }
  return decimal;
}

// The term of the recurrence, the coefficient-weighted element of x times an
// entry of an earlier row, and its addition to a sum: the operations of the
// row kernels (bell_kernels.h), rounded on their own and with their operands
// in the order written, so that both loops below give the same bits, down
// to which NaN survives where two meet.
using bell_kernels::product;
using bell_kernels::sum;

// The traced loop: the recurrence exactly as stated, reporting each term on
// the console before it is added.  Two lines per term:
//   i k j+1 term
//   coefficient x[j] B(i-1-j, k-1)
// Doubles in the default notation of an output stream, the coefficient as a
// decimal integer.  The lines of a term are formatted in a private stream,
// whose notation nothing else can change, and reach the console in one
// piece through console_write() (unwinding.h), where R may take an
// interrupt.
void fill_traced(const NumericVector &x, NumericMatrix &B, int n) {
  binomial_row wide = start_wide_rows(n - 1);
  std::vector<double> coef(static_cast<std::size_t>(n) + 1);
  std::ostringstream line;
  for (int i = 1; i <= n; ++i) {
    check_interrupt(); // a trace of a long input takes seconds
    B(i, 0) = 0.0;
    B(0, i) = 0.0;
    coefficients_as_doubles(wide, nullptr, i - 1, coef.data());
    const std::vector<std::string> decimal = coefficients_as_decimals(wide, i - 1);
    for (int k = 1; k <= i; ++k) {
      double s = 0.0;
      for (int j = 0; j <= i - k; ++j) {
        const double t = product(coef[j] * x(j), B(i - 1 - j, k - 1));
        line.str(std::string());
        line << i << ' ' << k << ' ' << j + 1 << ' ' << t << '\n'
             << decimal[j] << ' ' << x(j) << ' ' << B(i - 1 - j, k - 1) << '\n';
        console_write(line.str());
        s = sum(s, t);
      }
      B(i, k) = s;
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
void rows_into_place(double *B, int n, const double *last_row) {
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
      typedef bell_kernels::portable_ops two;
      for (; c + 1 < shared; c += 2) {
        const two::V a = two::load(upper + c);
        const two::V b = two::load(lower + c);
        const two::V left = {a[0], b[0]};
        const two::V right = {a[1], b[1]};
        two::store(B + r + ld * c, left);
        two::store(B + r + ld * (c + 1), right);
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
// so the row kernel (bell_kernels.h) advances them together, each still
// taking its terms in ascending j, starting from 0.0.
//
// The term for j multiplies (coef * x[j]), the same for every k, by row
// i - 1 - j of B.  Rows are strided in R's column-major storage, so each row
// r < n is also kept contiguously in the upper triangle of B, which is zero in
// the result and free until the end: B(r, 0..r) at column r + 1, rows 0..r.
// The last row has no room there and is formed in `last_row`.
void fill_fast(const double *x, double *B, int n) {
  const std::ptrdiff_t ld = n + 1; // leading dimension of B
  auto row_copy = [B, ld](int r) { return B + (r + 1) * ld; };

  // Rows 67 to 100 as pairs of doubles; words only for the rows past them.
  binomial_pairs pairs;
  if (n - 1 > last_exact_row) {
    start_binomial_pairs(pairs, last_exact_row, C[last_exact_row]);
  }
  binomial_row wide = start_wide_rows(n - 1 > binomial_pairs::last_row ? n - 1 : last_exact_row);
  double coef[max_length];
  double coef_x[max_length];
  double last_row[max_length];
  std::int64_t terms_since_check = 0;
#if defined(QUORVANE_POISON)
  // Debug builds: what the kernels must write before they read holds NaN,
  // so that a read too early shows in the result.
  for (std::ptrdiff_t col = 1; col <= n; ++col) {
    std::fill(B + col * ld, B + col * ld + col, std::numeric_limits<double>::quiet_NaN());
  }
  std::fill(last_row, last_row + max_length, std::numeric_limits<double>::quiet_NaN());
#endif

  if (n > 0) {
    row_copy(0)[0] = 1.0; // B(0, 0)
  }
  for (int i = 1; i <= n; ++i) {
    terms_since_check += static_cast<std::int64_t>(i) * (i + 1) / 2;
    if (terms_since_check >= terms_between_checks) {
      check_interrupt();
      terms_since_check = 0;
    }
    if (i - 1 <= last_exact_row) {
      bell_kernels::weigh(i, C[i - 1], x, coef_x); // rounded as they are weighed
    } else {
      coefficients_as_doubles(wide, &pairs, i - 1, coef);
      bell_kernels::weigh(i, coef, x, coef_x);
    }
    double *sums = last_row; // sums[k - 1] becomes B(i, k)
    if (i < n) {
      row_copy(i)[0] = 0.0; // B(i, 0)
      sums = row_copy(i) + 1;
    }
    bell_kernels::bell_row(i, coef_x, row_copy(0), ld, sums);
  }
  rows_into_place(B, n, last_row);
}

} // namespace

// The matrix of partial Bell polynomials of x, with the trace when verbose
// is above 0.  The R function bellPolynomials() checks its arguments and
// calls this; the registered routine keeps this function's name.
//
// [[Rcpp::export(name = ".bell_polynomials")]]
NumericMatrix bellPolynomials(NumericVector x, const int &verbose = 0) {
  // `verbose` is taken by constant reference so that the generated glue
  // converts it as soon as it declares it, while `x` is converted only when
  // this function is called: the switch is always converted first, and when
  // both arguments are bad the error concerns the switch, whichever order a
  // compiler evaluates function arguments in.
  //
  // Refuse before converting the length to int or allocating anything: R
  // vectors may be longer than any int.
  const R_xlen_t length = x.size();
  if (length > max_length) {
    stop("x has %d elements; at most %d are supported", length, max_length);
  }
  precompute_combinations();
  const int n = static_cast<int>(length);
  NumericMatrix B = allocate_matrix(n + 1, n + 1);
  std::memset(B.begin(), 0, sizeof(double) * B.size()); // all bits zero: +0.0
  B(0, 0) = 1.0;
  const standard_fp_environment fp_environment; // until the function returns, however
  if (verbose > 0) {
    fill_traced(x, B, n);
  } else {
    fill_fast(x.begin(), B.begin(), n);
  }
  return B;
}

#if defined(__i386__) && defined(__clang__)
#pragma clang attribute pop
#endif
