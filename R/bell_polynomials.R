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
#' **Reproducibility.** Every coefficient is the double nearest to the
#' exact binomial, and every term and sum is formed and rounded in one fixed
#' order in IEEE binary64 arithmetic, in floating-point modes the package
#' sets for the call: the result is the same to the last bit wherever R
#' computes with IEEE doubles, whatever the compiler, the vector unit or
#' the number of threads ([quorvane_engine] tells how, and where it does
#' not hold).
#'
#' **Infinite and missing values.** Every term of the recurrence is formed,
#' including those with a zero factor, so an infinite or missing element
#' reaches entries whose polynomial does not contain it: if `x[j]` is
#' infinite, `NA` or `NaN`, every \eqn{B_{i,k}}{B[i,k]} with
#' \eqn{k \ge 1}{k >= 1} and \eqn{i - k + 1 \ge j}{i - k + 1 >= j} is `NaN`,
#' `NA` or infinite. For example `bellPolynomials(c(Inf, 1, 1))[3, 2]` is
#' `NaN` although \eqn{B_{2,1} = x_2 = 1}{B[2,1] = x[2] = 1}: its sum has the
#' term \eqn{\binom{1}{0} x_1 B_{1,0} = \infty \times 0}{choose(1, 0) x[1] B[1,0] = Inf * 0}.
#' And `bellPolynomials(c(1, NA, 2))[4, 2]` is `NA` although
#' \eqn{B_{3,1} = x_3 = 2}{B[3,1] = x[3] = 2}. Replace such elements before
#' the call if the entries that do not involve them are wanted.
#'
#' **Limits.** `x` may have at most 1030 elements: the coefficients
#' \eqn{\binom{i-1}{j}}{choose(i - 1, j)} of longer inputs exceed the largest
#' double (\eqn{\binom{1029}{514}}{choose(1029, 514)} is below it,
#' \eqn{\binom{1030}{515}}{choose(1030, 515)} is not). The values grow fast:
#' at `x = rep(1, n)` the row sums are the Bell numbers, which pass the
#' largest double after `n = 218`. Scaling keeps long computations finite:
#' for numbers `a` and `b`,
#' \deqn{B_{n,k}(a b x_1, a b^2 x_2, \ldots) = a^k b^n B_{n,k}(x_1, x_2, \ldots),}{B[n,k](a b x[1], a b^2 x[2], ...) = a^k b^n B[n,k](x[1], x[2], ...),}
#' so `bellPolynomials(a * b^(1:n) * x)` holds the values of
#' `bellPolynomials(x)` times \eqn{a^k b^n}{a^k b^n}, which can be chosen to
#' keep them in range (see the examples).
#'
#' **Trace.** With `verbose = TRUE`, every term of the recurrence is printed
#' on the console as it is computed, in the order of computation (`i`
#' ascending, within it `k`, within it `j`), as two lines:
#' \preformatted{i k j+1 term
#' coefficient x[j+1] B[i-1-j, k-1]}
#' with the polynomials' indices, doubles in C++'s default notation (six
#' significant digits; `NA` and `NaN` both print as `nan` or `-nan`,
#' infinities as `inf`, as the C library writes them) and the binomial coefficient as an
#' exact integer (up to 310 digits). An input of `n` elements prints
#' \eqn{n(n+1)(n+2)/3}{n(n+1)(n+2)/3} lines, 353,702 for `n = 101`: send
#' large traces to a file with [sink()] (rather than collecting them with
#' [capture.output()], which is slow for long output). The trace does not
#' change the result.
#'
#' @param x A numeric vector of at most 1030 elements, `x[j]` being the
#'   polynomials' \eqn{x_j}{x_j}, converted and refused as every numeric
#'   argument of the package is (see [quorvane_engine]).
#' @param log `TRUE` for the log scale: `x` holds the natural logarithms of
#'   the absolute values of the \eqn{x_j}{x_j}, with their signs in an
#'   attribute `"sign"` (none means all positive; see [toLogScale()]), and the
#'   result holds `log(abs(B))`, with the signs of the entries in its
#'   attribute `"sign"`. See section The log scale.
#' @param verbose `TRUE` to print the trace, `FALSE` (the default) for none.
#'   A single number works too, coerced to integer: above 0 the trace is
#'   printed; 0, negative values and `NA` print nothing. Numbers beyond the integer range
#'   (`1e10`, `Inf`) become `NA` with a coercion warning, and so print
#'   nothing.
#' @param accuracy `"recurrence"` (the default) for the recurrence in
#'   doubles as described above, bit for bit; `"correct"` for every entry
#'   correctly rounded (see section Correct rounding).
#' @return A numeric matrix with `length(x) + 1` rows and columns and no
#'   attributes but its dimensions: element `[i + 1, k + 1]` is
#'   \eqn{B_{i,k}(x_1, \ldots, x_{i-k+1})}{B[i,k](x[1], ..., x[i-k+1])}.
#' @section Accuracy:
#' Integer inputs give exact results as long as every term stays below
#' \eqn{2^{53}}{2^53}. Otherwise the relative error of
#' \eqn{B_{i,k}}{B[i,k]} is at most about
#' \eqn{(k-1)(i-k+3)}{(k - 1)(i - k + 3)} units of \eqn{2^{-53}}{2^-53}
#' times the cancellation ratio `bellPolynomials(abs(x)) / abs(B)`, which is
#' 1 when no element is negative; the errors measured are far smaller (60.2
#' units at `n = 101` for the worst input family found). With
#' `accuracy = "correct"` every entry with a finite exact value is the
#' double nearest to it, whatever the cancellation, and entries that would
#' overflow or underflow on the way in doubles do not spoil later ones;
#' `log = TRUE` gives logarithms past the range of doubles, with an
#' absolute error in the logarithm. [quorvane_engine] has the bounds, the
#' measurements, how each mode computes and what it costs.
#'
#' @section Correct rounding:
#' With `accuracy = "correct"` (which needs GNU MPFR when the package is
#' built), every entry whose exact value is finite is the double nearest to
#' it, ties to even: a guarantee, not a measured figure. An exact zero is
#' `+0`, tiny values round to subnormals or zeros of their sign as IEEE
#' arithmetic rounds them, and huge ones to infinities of their sign; an
#' entry whose arguments include `NA`, `NaN` or an infinity is `NA` or
#' `NaN`, the others being rounded as usual. Use it when the digits matter
#' and the inputs cancel, or when entries overflow or underflow on the way:
#' \preformatted{x <- c(1, 1 + 2^-27, -0.75 * (1 + 2^-26), 1)
#' # B[4,2] = 4 x[1] x[3] + 3 x[2]^2 = 3 * 2^-54 = 1.665e-16 exactly
#' bellPolynomials(x)[5, 3]                       # 0
#' bellPolynomials(x, accuracy = "correct")[5, 3] # 1.665335e-16}
#' It costs 2 to 9 default calls up to `n = 101` and more for long signed
#' inputs (a table in [quorvane_engine]); long calls show a progress bar
#' where the cli package is installed.
#'
#' @section The log scale:
#' With `log = TRUE`, every function of the package takes and gives natural
#' logarithms of absolute values, with the signs in an attribute `"sign"` of
#' the same shape (-1, 0 or 1; no attribute means all +1), so that results
#' feed straight back in as arguments and nothing overflows or underflows
#' between them: `bellPolynomials(rep(1, 300))` has 9,252 infinite
#' entries, its log scale none. [toLogScale()] and [fromLogScale()]
#' convert. The trace and `accuracy = "correct"` are refused with it.
#'
#' @section Errors:
#' Every refusal is an R error of class `"quorvane_error"` with a subclass
#' for its kind (`"quorvane_type_error"`, `"quorvane_length_error"`,
#' `"quorvane_shape_error"`, `"quorvane_value_error"`,
#' `"quorvane_missing_error"`, `"quorvane_memory_error"`,
#' `"quorvane_unavailable_error"`), naming the argument and keeping the
#' call, e.g. "x has 1031 elements; at most 1030 are supported"; the full
#' list, and how every function converts its numeric arguments, are in
#' [quorvane_engine].
#'
#' @seealso [momentsFromCumulants()] and [cumulantsFromMoments()] for moments
#'   and cumulants, the best-known use of the complete Bell polynomials; the
#'   vignette `vignette("bell-polynomials-at-work", package = "Quorvane")` for
#'   Stirling and Lah numbers, moments and cumulants and Faà di Bruno's
#'   formula; [quorvane_engine] for the arithmetic, the accuracy, the
#'   threads and the costs.
#' @concept Stirling numbers
#' @concept Lah numbers
#' @concept Bell numbers
#' @concept Faa di Bruno formula
#' @concept moments and cumulants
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
#' # Long inputs: S(300, k) reaches 1.08e453 (at k = 69), past the largest double, so
#' # bellPolynomials(rep(1, 300)) overflows.  With b = 1/10, x[j] = b^j gives
#' # b^300 S(300, k), which is in range.
#' B <- bellPolynomials(0.1^(1:300))
#' log10_S <- log10(B[300 + 1, 1:300 + 1]) + 300
#' log10_S[c(1, 2, 100, 300)] # S(300, 2) = 2^299 - 1, S(300, 1) = S(300, 300) = 1
#'
#' # Every term of a small computation
#' bellPolynomials(c(2, 3), verbose = TRUE)
#'
#' # The log scale: the 150th derivative of psi(t) = exp(-t^alpha), the
#' # Gumbel generator, at t = 0.01 and t = 1000 (theta = 2)
#' theta <- 2; alpha <- 1 / theta; d <- 150
#' psi_d <- function(t) {
#'   # g(t) = t^alpha: g^(j)(t) = alpha (alpha - 1) ... (alpha - j + 1) t^(alpha - j)
#'   j <- 1:d
#'   falling <- cumsum(log(abs(alpha - j + 1)))
#'   G <- structure(falling + (alpha - j) * log(t), sign = cumprod(sign(alpha - j + 1)))
#'   # f(u) = exp(-u) at u = t^alpha: f^(k) = (-1)^k exp(-u)
#'   F <- structure(rep(-t^alpha, d + 1), sign = (-1)^(0:d))
#'   H <- faaDiBruno(F, G, log = TRUE)
#'   c(log = H[d + 1, 1], sign = attr(H, "sign")[d + 1, 1])
#' }
#' psi_d(0.01)  # |psi^(150)(0.01)| is about exp(1285), far past the doubles
#' psi_d(1000)
#' @export
bellPolynomials <- function(x, verbose = FALSE, accuracy = c("recurrence", "correct"), log = FALSE) {
  # The common call, a short plain double vector with the switches left
  # FALSE, is checked and computed by one routine; any other comes back NULL.
  if (missing(accuracy) && !missing(x)) {
    quick <- .Call(`_Quorvane_bellPolynomialsQuick`, x, verbose, log)
    if (!is.null(quick)) {
      return(quick)
    }
  }
  if (!identical(log, FALSE) && check_log_switch(log, sys.call())) {
    # as below, the common case (a plain double vector, no trace, no
    # accuracy) takes one test each
    if (missing(x) || !is.double(x) || is.object(x) || !is.null(dim(x)) || length(x) > max_length) {
      check_given(!missing(x), "x", sys.call())
      check_input(unclass(x), "x", sys.call(),
        "bellPolynomials() takes one input, bellArray() one per column of a matrix")
    }
    if (!identical(verbose, FALSE) || !missing(accuracy)) {
      check_switch(verbose, sys.call())
      check_log_mode(verbose, if (!missing(accuracy)) check_accuracy(accuracy, FALSE, sys.call()), sys.call())
    }
    x <- as_log_input(x, "x", sys.call())
    if (length(x$L) < first_threaded_log_length) {
      return(.Call(`_Quorvane_bellPolynomialsLog`, x$L, x$sign, 1L))
    }
    return(refusing_memory_failures(.Call(`_Quorvane_bellPolynomialsLog`, x$L, x$sign, thread_count(sys.call())),
      sprintf("%1$d x %1$d", length(x$L) + 1L), 2 * (length(x$L) + 1)^2, sys.call()))
  }
  # The checks cost a short call as much as its computation, so the common
  # case, a plain double vector and a logical switch, takes one test each.
  if (missing(x) || !is.double(x) || is.object(x) || !is.null(dim(x)) || length(x) > max_length) {
    check_given(!missing(x), "x", sys.call())
    check_input(x, "x", sys.call(), "bellPolynomials() takes one input, bellArray() one per column of a matrix")
    x <- as.double(x)
  }
  if (!is.logical(verbose) || length(verbose) != 1 || is.na(verbose) || is.object(verbose)) {
    check_switch(verbose, sys.call())
    verbose <- isTRUE(verbose >= 1) # NA, like numbers below one, traces nothing
  }
  if (!missing(accuracy) && check_accuracy(accuracy, verbose, sys.call()) == "correct") {
    if (length(x) < 256) { # a result too small to fail for memory
      return(with_progress(.Call(`_Quorvane_bellPolynomialsCorrect`, x, thread_count(sys.call()))))
    }
    return(with_progress(refusing_memory_failures(.Call(`_Quorvane_bellPolynomialsCorrect`, x, thread_count(sys.call())),
      sprintf("%1$d x %1$d", length(x) + 1L), (length(x) + 1)^2, sys.call())))
  }
  # Long inputs run on the threads, in panels of columns.
  if (length(x) >= first_threaded_length && !verbose) {
    return(refusing_memory_failures(.Call(`_Quorvane_bellPolynomialsThreads`, x, thread_count(sys.call())),
      sprintf("%1$d x %1$d", length(x) + 1L), (length(x) + 1)^2, sys.call()))
  }
  # Results under 512 kB skip the handler that words a failure to allocate
  # them (it costs a call at n = 101 a tenth of its time): R's own error
  # says what failed, should one of that size ever fail.
  if (length(x) < 256L) {
    return(.Call(`_Quorvane_bellPolynomials`, x, verbose))
  }
  refusing_memory_failures(.Call(`_Quorvane_bellPolynomials`, x, verbose),
    sprintf("%1$d x %1$d", length(x) + 1L), (length(x) + 1)^2, sys.call())
}
