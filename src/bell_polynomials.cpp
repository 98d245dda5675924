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

#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

#include "wide_uint.h"

using namespace Rcpp;

namespace {

// Largest input length: the recurrence for n elements reads coefficient rows
// 0 to n - 1, and the table stops at row 100.
const int max_length = 101;

// Last row of the table whose coefficients all fit in a signed 64-bit integer;
// C(66, 33) is the largest of them and C(67, 33) > 2^63 - 1.
const int last_exact_row = 66;

const std::int64_t saturated = std::numeric_limits<std::int64_t>::max();

} // namespace

// Binomial coefficients, C[r][c] = C(r, c) for 0 <= c <= r <= 100, rows stored
// one after another.  Rows 0 to 66 are exact.  From row 67 on, an entry whose
// coefficient exceeds 2^63 - 1 holds 2^63 - 1 instead: the computation below
// takes those rows from exact wide arithmetic, so the table only has to stay
// well defined there.  Entries above the diagonal are never written.
std::int64_t C[max_length][max_length];

void precompute_combinations() {
  for (int r = 0; r < max_length; ++r) {
    C[r][0] = 1;
    C[r][r] = 1;
  }
  // Pascal's rule.  No entry of these rows exceeds C(66, 33) < 2^63, so the
  // plain signed sum cannot overflow.
  for (int r = 2; r <= last_exact_row; ++r) {
    for (int c = 1; c < r; ++c) {
      C[r][c] = C[r - 1][c - 1] + C[r - 1][c];
    }
  }
  // Past row 66 the central coefficients outgrow the type: add without sign,
  // where two entries of at most 2^63 - 1 cannot wrap, and saturate.  A
  // saturated entry keeps its neighbours below saturated, as it should.
  for (int r = last_exact_row + 1; r < max_length; ++r) {
    for (int c = 1; c < r; ++c) {
      const std::uint64_t sum = static_cast<std::uint64_t>(C[r - 1][c - 1]) +
                                static_cast<std::uint64_t>(C[r - 1][c]);
      C[r][c] = sum > static_cast<std::uint64_t>(saturated) ? saturated
                                                             : static_cast<std::int64_t>(sum);
    }
  }
}

namespace {

// The exact binomial coefficients of one row, C(r, 0..r), walked down the
// rows in order: row r is taken from the table while the table is exact and
// built from row r - 1, already in `row`, by Pascal's rule past it.
void next_binomial_row(int r, wide_uint *row) {
  if (r <= last_exact_row) {
    for (int c = 0; c <= r; ++c) {
      row[c] = wide_from(static_cast<std::uint64_t>(C[r][c]));
    }
    return;
  }
  row[r] = wide_from(1);
  for (int c = r - 1; c >= 1; --c) { // right to left, so row[c - 1] is still row r - 1
    row[c] = wide_add(row[c], row[c - 1]);
  }
}

// The value of x, hidden from the optimiser.  A compiler that may contract
// a * b + c into a fused multiply-add (GCC's default for GNU dialects, and
// what -ffp-contract=fast asks of any compiler, pragmas or not) would round
// the product and the sum once instead of twice, and machines with and
// without FMA units would disagree.  Passing each product through an empty
// asm statement makes it an opaque value that can only be added as it is.
template <class T> inline T rounded(T x) {
#if defined(__GNUC__) && (defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__)))
  __asm__("" : "+x"(x));
#elif defined(__GNUC__) && defined(__aarch64__)
  __asm__("" : "+w"(x));
#elif defined(__GNUC__)
  __asm__("" : "+m"(x));
#else
  volatile T spill = x;
  x = spill;
#endif
  return x;
}

// The term of the recurrence: the coefficient-weighted element of x times an
// entry of an earlier row.  Kept in one place so that both loops below form
// it identically.
inline double term(double coef_times_x, double b) { return rounded(coef_times_x * b); }

// The traced loop: the recurrence exactly as stated, reporting each term on
// the console before it is added.  Two lines per term:
//   i k j+1 term
//   coefficient x[j] B(i-1-j, k-1)
// Doubles in the default notation of an output stream, the coefficient as a
// decimal integer.  The lines of a term are formatted in a private stream so
// that the notation is the default one whatever state Rcout has been left in,
// and reach the console in one piece.
void fill_traced(const NumericVector &x, NumericMatrix &B, int n) {
  wide_uint binom[max_length];
  std::ostringstream line;
  for (int i = 1; i <= n; ++i) {
    checkUserInterrupt(); // a trace of the largest input takes seconds
    B(i, 0) = 0.0;
    B(0, i) = 0.0;
    next_binomial_row(i - 1, binom);
    for (int k = 1; k <= i; ++k) {
      double s = 0.0;
      for (int j = 0; j <= i - k; ++j) {
        const double coef = wide_to_double(binom[j]);
        const double t = term(coef * x(j), B(i - 1 - j, k - 1));
        line.str(std::string());
        line << i << ' ' << k << ' ' << j + 1 << ' ' << t << '\n'
             << wide_to_decimal(binom[j]) << ' ' << x(j) << ' ' << B(i - 1 - j, k - 1) << '\n';
        Rcout << line.str();
        s = s + t;
      }
      B(i, k) = s;
    }
  }
}

// Two doubles at once, where the compiler offers vector types; the
// arithmetic is element by element, so the bits are those of scalar code.
#if defined(__GNUC__)
typedef double double2 __attribute__((vector_size(2 * sizeof(double))));

inline double2 load2(const double *p) {
  double2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store2(double *p, double2 v) { std::memcpy(p, &v, sizeof v); }
#endif

// sum[c] = sum[c] + a * row[c] for 0 <= c < len: one term added to each of
// len running sums.
inline void add_terms(double *sum, double a, const double *row, int len) {
  int c = 0;
#if defined(__GNUC__)
  const double2 a2 = {a, a};
  for (; c + 2 <= len; c += 2) {
    store2(sum + c, load2(sum + c) + rounded(a2 * load2(row + c)));
  }
#endif
  for (; c < len; ++c) {
    sum[c] = sum[c] + term(a, row[c]);
  }
}

// The fast loop: the same terms added to the same sums in the same order,
// arranged for speed.  The sums of one row i are independent of each other,
// so instead of finishing B(i, 1), then B(i, 2), ..., all of them advance
// together: for each j, in ascending order, the term for j is added to every
// sum B(i, k) that has one (k <= i - j).  Each sum still sees its terms in
// ascending j, starting from 0.0.
//
// The term for j multiplies (coef * x[j]), the same for every k, by row
// i - 1 - j of B.  Rows are strided in R's column-major storage, so each row
// r < n is also kept contiguously in the upper triangle of B, which is zero in
// the result and free until the end: B(r, 0..r) at column r + 1, rows 0..r.
void fill_fast(const double *x, double *B, int n) {
  const int ld = n + 1; // leading dimension of B
  auto row_copy = [B, ld](int r) { return B + static_cast<std::ptrdiff_t>(r + 1) * ld; };

  wide_uint binom[max_length];
  double coef_x[max_length];
  double sum[max_length + 1];

  if (n > 0) {
    row_copy(0)[0] = 1.0; // B(0, 0)
  }
  for (int i = 1; i <= n; ++i) {
    next_binomial_row(i - 1, binom);
    for (int j = 0; j < i; ++j) {
      coef_x[j] = wide_to_double(binom[j]) * x[j];
    }
    // sum[k] becomes B(i, k); sum[0] stays B(i, 0) = 0.
    for (int k = 0; k <= i; ++k) {
      sum[k] = 0.0;
    }
    for (int j = 0; j < i; ++j) {
      const int r = i - 1 - j;
      add_terms(sum + 1, coef_x[j], row_copy(r), r + 1);
    }
    for (int k = 1; k <= i; ++k) {
      B[i + static_cast<std::ptrdiff_t>(ld) * k] = sum[k];
    }
    if (i < n) {
      std::memcpy(row_copy(i), sum, static_cast<std::size_t>(i + 1) * sizeof(double));
    }
  }
  // Clear the row copies: the upper triangle of the result is zero.
  for (int col = 1; col <= n; ++col) {
    std::memset(B + static_cast<std::ptrdiff_t>(ld) * col, 0,
                static_cast<std::size_t>(col) * sizeof(double));
  }
}

} // namespace

//' Partial exponential Bell polynomials
//'
//' @param x a numeric vector.
//' @param verbose an integer.
//' @export
// [[Rcpp::export]]
NumericMatrix bellPolynomials(NumericVector x, const int &verbose = 0) {
  // Refuse before converting the length to int or allocating anything: R
  // vectors may be longer than any int.
  const R_xlen_t length = x.size();
  if (length > max_length) {
    stop("x has %d elements; at most %d are supported", length, max_length);
  }
  precompute_combinations();
  const int n = static_cast<int>(length);
  NumericMatrix B(n + 1, n + 1);
  B(0, 0) = 1.0;
  if (verbose > 0) {
    fill_traced(x, B, n);
  } else {
    fill_fast(x.begin(), B.begin(), n);
  }
  return B;
}
