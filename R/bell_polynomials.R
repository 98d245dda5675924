#' Partial exponential Bell polynomials
#'
#' Computes the matrix of partial exponential Bell polynomials
#' \eqn{B_{i,k}(x_1, \ldots, x_{i-k+1})}{B[i,k](x[1], ..., x[i-k+1])},
#' \eqn{0 \le i, k \le n}{0 <= i, k <= n}, at a numeric vector
#' \eqn{x = (x_1, \ldots, x_n)}{x = (x[1], ..., x[n])}.
#'
#' The polynomials are computed by the recurrence
#' \deqn{B_{0,0} = 1, \quad B_{i,0} = B_{0,i} = 0 \ (i \ge 1),}{B[0,0] = 1,  B[i,0] = B[0,i] = 0 for i >= 1,}
#' \deqn{B_{i,k} = \sum_{j=0}^{i-k} \binom{i-1}{j} x_{j+1} B_{i-1-j,k-1}
#'   \quad (1 \le k \le i).}{B[i,k] = sum(j = 0, ..., i-k) choose(i-1, j) x[j+1] B[i-1-j, k-1]  for 1 <= k <= i.}
#'
#' **Index convention.** R counts from 1, the polynomials from 0: the element
#' in row `i + 1` and column `k + 1` of the result holds \eqn{B_{i,k}}{B[i,k]}.
#' Rows run over the degree `i`, columns over the number of blocks `k`. Row 1
#' and column 1 are zero except for the 1 in the corner, and everything above
#' the diagonal is zero.
#'
#' **Exactness and reproducibility.** Every binomial coefficient is exact (the
#' double nearest to it where it exceeds \eqn{2^{53}}{2^53}), every term is
#' formed as `(coefficient * x[j + 1]) * B[i - j, k]` and every sum adds its
#' terms one at a time, in increasing `j`, each operation rounded on its own.
#' The result is therefore the same to the last bit on every platform,
#' compiler and set of flags. Terms with a zero factor are formed too, so an
#' infinite element of `x` meeting a zero gives `NaN` as IEEE arithmetic
#' says; `NA` and `NaN` propagate (which of the two survives where they meet
#' is up to the hardware).
#'
#' **Limits.** `x` may have at most 1030 elements: the coefficients
#' \eqn{\binom{i-1}{j}}{choose(i - 1, j)} of longer inputs exceed the largest
#' double (\eqn{\binom{1029}{514}}{choose(1029, 514)} is below it,
#' \eqn{\binom{1030}{515}}{choose(1030, 515)} is not). Integers, products and
#' sums are exact in doubles as long as they stay below \eqn{2^{53}}{2^53}:
#' for `x = rep(1, n)` that holds up to `n = 22` (the Stirling numbers of the
#' second kind of larger `n` are rounded).
#'
#' The values grow fast: at `x = rep(1, n)` the row sums are the Bell numbers,
#' which pass the largest double after `n = 218`. Scaling keeps long
#' computations finite: for numbers `a` and `b`,
#' \deqn{B_{n,k}(a b x_1, a b^2 x_2, \ldots) = a^k b^n B_{n,k}(x_1, x_2, \ldots),}{B[n,k](a b x[1], a b^2 x[2], ...) = a^k b^n B[n,k](x[1], x[2], ...),}
#' so `bellPolynomials(a * b^(1:n) * x)` holds the values of
#' `bellPolynomials(x)` times `a^k b^n`, which can be chosen to keep them in
#' range (see the examples).
#'
#' **Trace.** With `verbose = TRUE`, every term of the recurrence is
#' printed on the console as it is computed, in the order of computation
#' (`i` ascending, within it `k`, within it `j`), as two lines:
#' \preformatted{i k j+1 term
#' coefficient x[j+1] B[i-1-j, k-1]}
#' with doubles in C++'s default notation (six significant digits) and the
#' binomial coefficient as an exact integer. An input of `n` elements prints
#' \eqn{n(n+1)(n+2)/3}{n(n+1)(n+2)/3} lines, 353,702 for `n = 101`: send
#' large traces to a file with [sink()] (rather than collecting them with
#' [capture.output()], which is slow for long output). The trace does not
#' change the result.
#'
#' **Interrupts.** A long computation, traced or not, can be interrupted; the
#' call then returns nothing and R signals its usual interrupt condition.
#'
#' @param x A numeric vector of at most 1030 elements: `x[j]` is
#'   \eqn{x_j}{x[j]}. Logical, integer, complex and raw vectors are coerced to
#'   double (complex ones with a warning, dropping imaginary parts).
#' @param verbose `TRUE` to print the trace. A single value, coerced to
#'   integer: above 0 the computation prints its trace; 0, negative values
#'   and `NA` print nothing.
#' @return A numeric matrix with `length(x) + 1` rows and columns and no
#'   attributes but its dimensions: element `[i + 1, k + 1]` is
#'   \eqn{B_{i,k}(x_1, \ldots, x_{i-k+1})}{B[i,k](x[1], ..., x[i-k+1])}.
#' @section Errors:
#' * `x` longer than 1030 elements: "x has 1031 elements; at most 1030 are
#'   supported".
#' * `x` that cannot be coerced to double (a character vector, a list, a
#'   function, `NULL`, ...): "Not compatible with requested type:
#'   \[type=character; target=double\]." (with the type given).
#' * `verbose` of a length other than 1: "Expecting a single value:
#'   \[extent=2\]." (with the length given); of a type that cannot be
#'   coerced to integer: "Not compatible with requested type:
#'   \[type=character; target=integer\].". `verbose` is checked before `x`,
#'   but an `x` of more than 1030 elements is refused before anything else.
#' @references Comtet, L. (1974). *Advanced Combinatorics*. Reidel,
#'   Dordrecht. Section 3.3.
#' @examples
#' # Stirling numbers of the second kind: x = (1, 1, ...)
#' B <- bellPolynomials(rep(1, 6))
#' B
#' B[6 + 1, 3 + 1] # S(6, 3) = 90
#'
#' # Bell numbers are the row sums (complete Bell polynomials at x = 1)
#' rowSums(B)
#'
#' # Unsigned Stirling numbers of the first kind: x[j] = (j - 1)!
#' bellPolynomials(cumprod(c(1, 1:4)))
#'
#' # B[3,2](x1, x2) = 3 x1 x2
#' bellPolynomials(c(2, 5, 7))[3 + 1, 2 + 1] # 3 * 2 * 5
#'
#' # Long inputs: S(300, k) reaches 1e437, past the largest double, so
#' # bellPolynomials(rep(1, 300)) overflows.  With b = 1/10, x[j] = b^j gives
#' # b^300 S(300, k), which is in range.
#' B <- bellPolynomials(0.1^(1:300))
#' log10_S <- log10(B[300 + 1, 1:300 + 1]) + 300
#' log10_S[c(1, 2, 100, 300)] # S(300, 2) = 2^299 - 1, S(300, 1) = S(300, 300) = 1
#'
#' # Every term of a small computation
#' bellPolynomials(c(2, 3), verbose = TRUE)
#' @export
bellPolynomials <- function(x, verbose = FALSE) {
  check_numbers(x, "x")
  # Refuse a long vector before the routine converts all of it to double
  # (objects it cannot convert get its own message).
  if (typeof(x) %in% convertible_types && length(x) > 1030) {
    stop(sprintf("x has %.0f elements; at most 1030 are supported", length(x)), call. = FALSE)
  }
  .bell_polynomials(x, verbose)
}

convertible_types <- c("logical", "integer", "double", "complex", "raw")

# The routine would take the numbers stored in a factor (its codes), a date
# (days since 1970), or an integer64 vector (integers in the bits of
# doubles) as they are, which is never what they mean.  Such objects are
# refused by class; plain vectors, with names or dimensions, and classed
# objects that say they are numeric go on.
check_numbers <- function(x, name) {
  if (is.object(x) && typeof(x) %in% convertible_types &&
    (inherits(x, "integer64") || !is.numeric(x))) {
    stop(sprintf(
      "%s must be a numeric vector, not an object of class \"%s\"; convert it to the numbers it stands for",
      name, paste(class(x), collapse = "/")
    ), call. = FALSE)
  }
}
