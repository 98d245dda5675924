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
  // where two entries of at most 2^63 - 1 cannot wrap, and saturate.  An
  // entry below a saturated one is saturated too, its coefficient being
  // larger still.
  for (int r = last_exact_row + 1; r < max_length; ++r) {
    for (int c = 1; c < r; ++c) {
      const std::uint64_t sum =
          static_cast<std::uint64_t>(C[r - 1][c - 1]) + static_cast<std::uint64_t>(C[r - 1][c]);
      C[r][c] =
          sum > static_cast<std::uint64_t>(saturated) ? saturated : static_cast<std::int64_t>(sum);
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

// Two consecutive terms, for j and j + 1, added in that order: a0 * row0[c]
// and then a1 * row1[c], where row1 is one shorter than row0 (len1 entries),
// so the sum at position len1 has the first term only.  Loading and storing
// each sum once per two terms halves the memory traffic of the fast loop.
inline void add_two_terms(double *sum, double a0, const double *row0, double a1, const double *row1,
                          int len1) {
  int c = 0;
#if defined(__GNUC__)
  const double2 a02 = {a0, a0};
  const double2 a12 = {a1, a1};
  for (; c + 2 <= len1; c += 2) {
    double2 s = load2(sum + c);
    s = s + rounded(a02 * load2(row0 + c));
    s = s + rounded(a12 * load2(row1 + c));
    store2(sum + c, s);
  }
#endif
  for (; c < len1; ++c) {
    sum[c] = (sum[c] + term(a0, row0[c])) + term(a1, row1[c]);
  }
  sum[len1] = sum[len1] + term(a0, row0[len1]);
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
    int j = 0;
    for (; j + 1 < i; j += 2) {
      const int r = i - 1 - j;
      add_two_terms(sum + 1, coef_x[j], row_copy(r), coef_x[j + 1], row_copy(r - 1), r);
    }
    if (j < i) { // j = i - 1 is left over: its one term goes to B(i, 1), from B(0, 0)
      sum[1] = sum[1] + term(coef_x[j], row_copy(0)[0]);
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
//' Computes the matrix of partial exponential Bell polynomials
//' \eqn{B_{i,k}(x_1, \ldots, x_{i-k+1})}{B[i,k](x[1], ..., x[i-k+1])},
//' \eqn{0 \le i, k \le n}{0 <= i, k <= n}, at a numeric vector
//' \eqn{x = (x_1, \ldots, x_n)}{x = (x[1], ..., x[n])}.
//'
//' The polynomials are computed by the recurrence
//' \deqn{B_{0,0} = 1, \quad B_{i,0} = B_{0,i} = 0 \ (i \ge 1),}{B[0,0] = 1,  B[i,0] = B[0,i] = 0 for i >= 1,}
//' \deqn{B_{i,k} = \sum_{j=0}^{i-k} \binom{i-1}{j} x_{j+1} B_{i-1-j,k-1}
//'   \quad (1 \le k \le i).}{B[i,k] = sum(j = 0, ..., i-k) choose(i-1, j) x[j+1] B[i-1-j, k-1]  for 1 <= k <= i.}
//'
//' **Index convention.** R counts from 1, the polynomials from 0: the element
//' in row `i + 1` and column `k + 1` of the result holds \eqn{B_{i,k}}{B[i,k]}.
//' Rows run over the degree `i`, columns over the number of blocks `k`. Row 1
//' and column 1 are zero except for the 1 in the corner, and everything above
//' the diagonal is zero.
//'
//' **Exactness and reproducibility.** Every binomial coefficient is exact (the
//' double nearest to it where it exceeds \eqn{2^{53}}{2^53}), every term is
//' formed as `(coefficient * x[j + 1]) * B[i - j, k]` and every sum adds its
//' terms one at a time, in increasing `j`, each operation rounded on its own.
//' The result is therefore the same to the last bit on every platform,
//' compiler and set of flags. Terms with a zero factor are formed too, so an
//' infinite element of `x` meeting a zero gives `NaN` as IEEE arithmetic
//' says; `NA` and `NaN` propagate (which of the two survives where they meet
//' is up to the hardware).
//'
//' **Limits.** `x` may have at most 101 elements (the table of binomial
//' coefficients goes up to row 100). Integers, products and sums are exact in
//' doubles as long as they stay below \eqn{2^{53}}{2^53}: for `x = rep(1, n)`
//' that holds up to `n = 22` (the Stirling numbers of the second kind of
//' larger `n` are rounded).
//'
//' **Trace.** With `verbose > 0` (or `TRUE`), every term of the recurrence is
//' printed on the console as it is computed, in the order of computation
//' (`i` ascending, within it `k`, within it `j`), as two lines:
//' \preformatted{i k j+1 term
//' coefficient x[j+1] B[i-1-j, k-1]}
//' with doubles in C++'s default notation (six significant digits) and the
//' binomial coefficient as an exact integer. An input of `n` elements prints
//' \eqn{n(n+1)(n+2)/3}{n(n+1)(n+2)/3} lines, 353,702 for `n = 101`: send
//' large traces to a file with [sink()] (rather than collecting them with
//' [capture.output()], which is slow for long output). A trace can be
//' interrupted. The trace does not change the result.
//'
//' @param x A numeric vector of at most 101 elements: `x[j]` is
//'   \eqn{x_j}{x[j]}. Logical, integer, complex and raw vectors are coerced to
//'   double (complex ones with a warning, dropping imaginary parts).
//' @param verbose A single value, coerced to integer: above 0 the computation
//'   prints its trace; 0, negative values and `NA` print nothing.
//' @return A numeric matrix with `length(x) + 1` rows and columns and no
//'   attributes but its dimensions: element `[i + 1, k + 1]` is
//'   \eqn{B_{i,k}(x_1, \ldots, x_{i-k+1})}{B[i,k](x[1], ..., x[i-k+1])}.
//' @section Errors:
//' * `x` longer than 101 elements: "x has 102 elements; at most 101 are
//'   supported".
//' * `x` that cannot be coerced to double (a character vector, a list, a
//'   function, `NULL`, ...): "Not compatible with requested type:
//'   \[type=character; target=double\]." (with the type given).
//' * `verbose` of a length other than 1: "Expecting a single value:
//'   \[extent=2\]." (with the length given); of a type that cannot be
//'   coerced to integer: "Not compatible with requested type:
//'   \[type=character; target=integer\].". `verbose` is checked first.
//' @references Comtet, L. (1974). *Advanced Combinatorics*. Reidel,
//'   Dordrecht. Section 3.3.
//' @examples
//' # Stirling numbers of the second kind: x = (1, 1, ...)
//' B <- bellPolynomials(rep(1, 6))
//' B
//' B[6 + 1, 3 + 1] # S(6, 3) = 90
//'
//' # Bell numbers are the row sums (complete Bell polynomials at x = 1)
//' rowSums(B)
//'
//' # Unsigned Stirling numbers of the first kind: x[j] = (j - 1)!
//' bellPolynomials(factorial(0:4))
//'
//' # B[3,2](x1, x2) = 3 x1 x2
//' bellPolynomials(c(2, 5, 7))[3 + 1, 2 + 1] # 3 * 2 * 5
//'
//' # Every term of a small computation
//' bellPolynomials(c(2, 3), verbose = TRUE)
//' @export
// [[Rcpp::export]]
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
  NumericMatrix B(n + 1, n + 1);
  B(0, 0) = 1.0;
  if (verbose > 0) {
    fill_traced(x, B, n);
  } else {
    fill_fast(x.begin(), B.begin(), n);
  }
  return B;
}
