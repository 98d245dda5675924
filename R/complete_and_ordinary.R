#' Complete and ordinary Bell polynomials
#'
#' `completeBell(x)` gives the complete Bell polynomials
#' \eqn{Y_i(x_1, \ldots, x_i) = \sum_k B_{i,k}(x_1, \ldots, x_{i-k+1})}{Y_i(x_1, ..., x_i) = sum_k B[i,k](x_1, ..., x_(i-k+1))}
#' for \eqn{i = 0, \ldots, n}{i = 0, ..., n}: the coefficients of
#' \eqn{\exp(\sum_j x_j t^j / j!)}{exp(sum_j x_j t^j / j!)} times \eqn{i!},
#' the moments of a distribution whose cumulants are \eqn{x}.
#' `ordinaryBell(x)` gives the matrix of ordinary Bell polynomials
#' \eqn{\hat B_{i,k}(x) = [t^i] (x_1 t + x_2 t^2 + \cdots)^k}{[t^i] (x_1 t + x_2 t^2 + ...)^k},
#' the coefficients of the powers of a series, which compose and invert
#' ordinary (not exponential) power series.
#'
#' `completeBell(x)` computes by the recurrence of
#' [momentsFromCumulants()],
#' \eqn{Y_i = \sum_{j=1}^{i} \binom{i-1}{j-1} x_j Y_{i-j}}{Y_i = sum_{j=1}^{i} choose(i - 1, j - 1) x_j Y_(i-j)},
#' and its values \eqn{Y_1, \ldots, Y_n}{Y_1, ..., Y_n} are that function's,
#' bit for bit. `ordinaryBell(x)` computes by
#' \eqn{\hat B_{i,k} = \sum_{j=1}^{i-k+1} x_j \hat B_{i-j,k-1}}{O[i,k] = sum_{j=1}^{i-k+1} x_j O[i-j,k-1]},
#' the terms \eqn{j} ascending, each operation rounded on its own, so the
#' bits are the same on every platform; it forms about \eqn{n^3/6} terms
#' (0.1 s at \eqn{n = 1030}, 0.3 s on the log scale).
#'
#' With `accuracy = "correct"`, every value is the double nearest to the
#' exact polynomial at `x` as given (ties to even), computed exactly in
#' GNU MPFR, with as many bits as the exponents of `x` can need: for `x` of
#' 53-bit numbers, about \eqn{53 n} bits. Measured on one machine, that
#' cost 1.3 ms for `completeBell()` at \eqn{n = 100} and 0.9 s at
#' \eqn{n = 1000}, and for `ordinaryBell()`, whose \eqn{n^3/6} terms are all
#' exact, 0.2 s at \eqn{n = 200}; both can be interrupted, and show a
#' progress bar where the call is long (see [bellPolynomials()]).
#'
#' @param x A numeric vector of at most 1030 elements, \eqn{x_1, \ldots, x_n}{x_1, ..., x_n}
#'   (on the log scale with `log = TRUE`).
#' @param accuracy `"recurrence"` (the default) or `"correct"`, matched as
#'   [match.arg()] matches.
#' @param log `TRUE` for arguments and results on the log scale of
#'   [toLogScale()]: logarithms of absolute values with a `"sign"`, for
#'   values past the range of doubles.
#' @return `completeBell()`: the vector \eqn{Y_0 = 1, Y_1, \ldots, Y_n}{Y_0 = 1, Y_1, ..., Y_n},
#'   named `"0"`, ..., `"n"`. `ordinaryBell()`: the
#'   \eqn{(n + 1) \times (n + 1)}{(n + 1) x (n + 1)} matrix whose entry
#'   `[i + 1, k + 1]` is \eqn{\hat B_{i,k}}{the ordinary polynomial (i, k)},
#'   zero above the diagonal, with dimnames `"0"`, ..., `"n"`. With
#'   `log = TRUE`, logarithms with their `"sign"`.
#' @seealso [bellPolynomials()] for the partial (exponential) polynomials,
#'   [momentsFromCumulants()], [stirling2()] and the other named numbers.
#' @concept complete Bell polynomials
#' @concept ordinary Bell polynomials
#' @concept composition of power series
#' @concept powers of a power series
#' @concept moments and cumulants
#' @examples
#' # Y_i(1, 1, ...) are the Bell numbers
#' completeBell(rep(1, 8))
#' # Y_4(x_1, ..., x_4) = x1^4 + 6 x1^2 x2 + 4 x1 x3 + 3 x2^2 + x4
#' completeBell(c(2, 3, 5, 7))["4"]
#'
#' # Powers of the series t + t^2: entry [i, k] is choose(k, i - k)
#' ordinaryBell(c(1, 1, 0, 0, 0))
#'
#' # Where the recurrence cancels: the cumulants of the uniform distribution
#' # on (0, 1) have both signs. Rounded to doubles, their exact Y_40 is
#' # 0.272 (the moment itself, 1/41, moves that far with the rounding of the
#' # cumulants); the recurrence leaves no digit of it.
#' tryCatch({
#'   kappa <- cumulantsFromMoments(1 / (2:41), accuracy = "correct")
#'   c(recurrence = completeBell(kappa)[["40"]],
#'     correct = completeBell(kappa, accuracy = "correct")[["40"]])
#' }, quorvane_unavailable_error = conditionMessage)
#' @export
completeBell <- function(x, accuracy = c("recurrence", "correct"), log = FALSE) {
  call <- sys.call()
  check_given(!missing(x), "x", call)
  log <- check_log_switch(log, call)
  accuracy <- if (missing(accuracy)) "recurrence" else check_accuracy(accuracy, FALSE, call)
  several <- "completeBell() takes one series; apply(x, 2, completeBell) gives one per column"
  check_input(if (log) unclass(x) else x, "x", call, several)
  if (log) {
    check_log_mode(FALSE, accuracy, call)
    scaled <- as_log_input(x, "x", call)
    Y <- .Call(`_Quorvane_momentsLog`, scaled$L, scaled$sign, FALSE)
    value <- structure(c(0, as.vector(Y)), sign = c(1, as.vector(attr(Y, "sign"))))
  } else if (accuracy == "correct") {
    value <- with_progress(.Call(`_Quorvane_completeBellCorrect`, as.double(x), FALSE))
    value <- c(1, value)
  } else {
    value <- c(1, .Call(`_Quorvane_moments`, as.double(x), FALSE))
  }
  named_by_order(value, length(value) - 1L, TRUE)
}

#' @rdname completeBell
#' @export
ordinaryBell <- function(x, accuracy = c("recurrence", "correct"), log = FALSE) {
  call <- sys.call()
  check_given(!missing(x), "x", call)
  log <- check_log_switch(log, call)
  accuracy <- if (missing(accuracy)) "recurrence" else check_accuracy(accuracy, FALSE, call)
  check_input(if (log) unclass(x) else x, "x", call, "ordinaryBell() takes one series")
  n <- length(x)
  size <- sprintf("%1$d x %1$d", n + 1L)
  if (log) {
    check_log_mode(FALSE, accuracy, call)
    scaled <- as_log_input(x, "x", call)
    value <- refusing_memory_failures(.Call(`_Quorvane_ordinaryBellLog`, scaled$L, scaled$sign), size,
      2 * (n + 1)^2, call)
  } else if (accuracy == "correct") {
    value <- with_progress(refusing_memory_failures(.Call(`_Quorvane_ordinaryBellCorrect`, as.double(x)), size,
      (n + 1)^2, call))
  } else {
    value <- refusing_memory_failures(.Call(`_Quorvane_ordinaryBell`, as.double(x)), size, (n + 1)^2, call)
  }
  named_by_order(value, n, FALSE)
}
