#' Partial Bell polynomials at many points
#'
#' `bellArray()` computes the matrices of partial exponential Bell
#' polynomials of many inputs at once, one input per column of `X`;
#' `faaDiBruno()` evaluates Faà di Bruno's formula with them, the
#' derivatives of a composite function at many points, or the composition of
#' exponential power series.
#'
#' **bellArray().** Slice `[, , p]` of the result is identical, bit for bit,
#' to `bellPolynomials(X[, p])`: the same recurrence with the same rounding
#' of every operation, without a call from R per column.
#'
#' **faaDiBruno().** For \eqn{h(t) = f(g(t))}{h(t) = f(g(t))},
#' \deqn{h^{(i)}(t) = \sum_{k=0}^{i} f^{(k)}(g(t))\, B_{i,k}(g'(t), \ldots, g^{(i-k+1)}(t)).}{h^(i)(t) = sum(k = 0, ..., i) f^(k)(g(t)) B[i,k](g'(t), ..., g^(i-k+1)(t)).}
#' Column `p` of `G` holds the derivatives \eqn{g'(t_p), \ldots, g^{(n)}(t_p)}{g'(t_p), ..., g^(n)(t_p)}
#' at a point \eqn{t_p}{t_p}, column `p` of `F` the derivatives
#' \eqn{f(g(t_p)), f'(g(t_p)), \ldots, f^{(n)}(g(t_p))}{f(g(t_p)), f'(g(t_p)), ..., f^(n)(g(t_p))}
#' of the outer function at the inner function's value there, and column `p`
#' of the result the derivatives \eqn{h(t_p), h'(t_p), \ldots, h^{(n)}(t_p)}{h(t_p), h'(t_p), ..., h^(n)(t_p)}.
#' Element `[i + 1, p]` is the sum over `k = 0, ..., i`, in ascending `k`
#' and starting from 0, of `F[k + 1, p] * B[i + 1, k + 1]` with
#' `B <- bellPolynomials(G[, p])`, each product and sum rounded on its own:
#' bit for bit the loop one would write in R, without forming the matrices
#' in R. The same sums compose exponential power series: with
#' \eqn{f(t) = \sum_k f_k t^k / k!}{f(t) = sum f_k t^k / k!} and
#' \eqn{g(t) = \sum_{j \ge 1} g_j t^j / j!}{g(t) = sum_{j >= 1} g_j t^j / j!},
#' the coefficients of \eqn{f(g(t))}{f(g(t))} are
#' `faaDiBruno(c(f_0, ..., f_n), c(g_1, ..., g_n))`. Moments from cumulants
#' are the case \eqn{f = \exp}{f = exp}, `F` all ones (but see
#' [momentsFromCumulants()], which is more accurate).
#'
#' **Accuracy.** That of [bellPolynomials()], entry by entry, and for
#' `faaDiBruno()` that of a plain sum of the products: where its terms
#' cancel, the error is relative to the largest of them.
#'
#' @param X A numeric matrix with one input per column, at most 1030 rows; a
#'   vector or a one-dimensional array is one column. Converted and refused
#'   as every numeric argument of the package is ([quorvane_engine]).
#' @param F A numeric matrix of `nrow(G) + 1` rows (so at most 1031) and as
#'   many columns as `G`; a vector is one column.
#' @param G A numeric matrix of at most 1030 rows; a vector is one column.
#' @param log `TRUE` for the log scale (see [bellPolynomials()]): `X`, `F`
#'   and `G` hold logarithms of absolute values with their signs in an
#'   attribute `"sign"`, and so does the result. A `G` of one column serves
#'   every column of `F` (and an `F` of one column every column of `G`) in
#'   either scale: the matrix of `G` is computed once, and each column of the
#'   result has the bits of the call with `G` repeated. The sums then run on
#'   the vector units, eight columns of `F` and four rows at a time: 2000
#'   columns at `n = 150` take 1.4 ms on one thread, 1.5 floors a pair
#'   (`bench/run.R`: as long as 25 calls of `bellPolynomials(G)`, for 39
#'   times its terms), and 0.49 ms on the default 7.
#' @param accuracy `"recurrence"` (the default) or `"correct"`, matched as
#'   [match.arg()] matches. With `"correct"`, `bellArray()` gives every slice
#'   as `bellPolynomials(X[, p], accuracy = "correct")` does, and
#'   `faaDiBruno()` every entry of `H` as the double nearest to the exact
#'   \eqn{\sum_k F_{k+1,p} B_{i,k}(G_{\cdot,p})}{sum_k F[k + 1, p] B[i,k](G[, p])}
#'   (ties to even), with `F` and `G` exact as given: computed exactly with
#'   GNU MPFR, column by column (30 ms for a column of 100 rows, 1.4 s for
#'   one of 300, on one machine), it is exact where the sums cancel, as in the
#'   composition of series that invert each other. An entry whose arguments
#'   hold an infinity or NaN is `NaN` (`NA` for R's `NA`).
#' @return `bellArray()`: an array of dimensions
#'   `c(nrow(X) + 1, nrow(X) + 1, ncol(X))`. `faaDiBruno()`: a matrix of
#'   `nrow(G) + 1` rows and `ncol(G)` columns.
#' @section Threads: Both functions compute their columns on
#'   `getOption("Quorvane.threads")` threads with the same bits on any number
#'   (see [quorvane_engine]).
#' @section Errors: Arguments are refused as by [bellPolynomials()], with
#'   their names; `F` of the wrong shape: "F must have nrow(G) + 1 = 4 rows
#'   (f and its derivatives to order 3), not 3", "F and G must have the same
#'   number of columns, or one of them one (2 and 3)".
#' @seealso [bellPolynomials()] for one input.
#' @concept Faa di Bruno formula
#' @concept derivatives of composite functions
#' @concept higher derivatives
#' @examples
#' # Three inputs at once
#' X <- cbind(c(1, 1, 1), c(1, 2, 6), c(0.5, -1, 2))
#' A <- bellArray(X)
#' identical(A[, , 2], bellPolynomials(X[, 2]))
#'
#' # Derivatives 0..5 of h(t) = exp(sin(t)) at 200 points: g = sin has the
#' # derivatives cos, -sin, -cos, sin, ...; every derivative of exp is exp.
#' t <- seq(0, 2 * pi, length.out = 200)
#' n <- 5
#' G <- t(sapply(1:n, function(j) sin(t + j * pi / 2)))
#' F <- matrix(exp(sin(t)), n + 1, length(t), byrow = TRUE)
#' H <- faaDiBruno(F, G)
#' round(H[, 1], 12) # at t = 0: 1 1 1 0 -3 -8
#'
#' # Composition of exponential series: exp(exp(t) - 1) = sum Bell(n) t^n / n!
#' faaDiBruno(rep(1, 9), rep(1, 8)) # the Bell numbers 1 1 2 5 15 52 203 877 4140
#' @export
bellArray <- function(X, log = FALSE, accuracy = c("recurrence", "correct")) {
  check_given(!missing(X), "X", sys.call())
  correct <- !missing(accuracy) && check_accuracy(accuracy, FALSE, sys.call()) == "correct"
  if (!identical(log, FALSE) && check_log_switch(log, sys.call())) {
    check_log_mode(FALSE, if (correct) "correct", sys.call())
    dims <- dim(as_columns(unclass(X), "X", sys.call()))
    x <- as_log_input(X, "X", sys.call())
    return(refusing_memory_failures(.Call(`_Quorvane_bellArrayLog`, x$L, x$sign, dims[1], dims[2]),
      sprintf("%1$d x %1$d x %2$d", dims[1] + 1L, dims[2]), 2 * (dims[1] + 1)^2 * dims[2], sys.call()))
  }
  X <- as_columns(X, "X", sys.call())
  if (correct) {
    return(refusing_memory_failures(correct_slices(X), sprintf("%1$d x %1$d x %2$d", nrow(X) + 1L, ncol(X)),
      (nrow(X) + 1)^2 * ncol(X), sys.call()))
  }
  refusing_memory_failures(.Call(`_Quorvane_bellArray`, X, nrow(X), ncol(X), thread_count(sys.call())),
    sprintf("%1$d x %1$d x %2$d", nrow(X) + 1L, ncol(X)), (nrow(X) + 1)^2 * ncol(X), sys.call())
}

#' @rdname bellArray
#' @export
faaDiBruno <- function(F, G, log = FALSE, accuracy = c("recurrence", "correct")) {
  call <- sys.call()
  check_given(!missing(F), "F", call)
  check_given(!missing(G), "G", call)
  correct <- !missing(accuracy) && check_accuracy(accuracy, FALSE, call) == "correct"
  log <- !identical(log, FALSE) && check_log_switch(log, call)
  if (log) check_log_mode(FALSE, if (correct) "correct", call)
  logs_G <- if (log) as_log_input(G, "G", call)
  logs_F <- if (log) as_log_input(F, "F", call)
  G <- as_columns(if (log) unclass(G) else G, "G", call)
  F <- as_columns(if (log) unclass(F) else F, "F", call, max_rows = max_length + 1L)
  if (nrow(F) != nrow(G) + 1L) {
    refuse(sprintf("F must have nrow(G) + 1 = %d %s (f and its derivatives to order %d), not %d%s", nrow(G) + 1L,
      if (nrow(G) == 0L) "row" else "rows", nrow(G), nrow(F), if (nrow(F) == 0L) ": it is empty" else ""),
      call, "shape")
  }
  # One inner series for many outer ones, or one outer series for many inner ones.
  m <- max(ncol(F), ncol(G))
  if (ncol(F) != ncol(G) && ncol(F) != 1L && ncol(G) != 1L) {
    refuse(sprintf("F and G must have the same number of columns, or one of them one (%d and %d)", ncol(F),
      ncol(G)), call, "shape")
  }
  if (ncol(F) == 1L && m > 1L) {
    F <- matrix(F, nrow(F), m)
    if (log) logs_F <- lapply(logs_F, function(v) if (!is.null(v)) rep(v, m))
  }
  size <- sprintf("%d x %d", nrow(F), m)
  if (log) {
    return(refusing_memory_failures(.Call(`_Quorvane_faaDiBrunoLog`, logs_F$L, logs_F$sign, logs_G$L,
      logs_G$sign, nrow(G), m, ncol(G)), size, 2 * as.double(nrow(F)) * m, call))
  }
  if (correct) {
    return(with_progress(refusing_memory_failures(.Call(`_Quorvane_faaDiBrunoCorrect`, F, G, nrow(G), m, ncol(G)),
      size, as.double(nrow(F)) * m, call)))
  }
  refusing_memory_failures(.Call(`_Quorvane_faaDiBruno`, F, G, nrow(G), m, ncol(G), thread_count(call)), size,
    as.double(nrow(F)) * m, call)
}

# The correct mode of bellArray(): each slice the single call's.
correct_slices <- function(X) {
  n <- nrow(X)
  threads <- thread_count(sys.call(-1))
  A <- array(0, c(n + 1L, n + 1L, ncol(X)))
  for (p in seq_len(ncol(X))) {
    A[, , p] <- with_progress(.Call(`_Quorvane_bellPolynomialsCorrect`, X[, p], threads))
  }
  A
}

# A matrix of doubles, one input per column (a vector or a one-dimensional
# array is one column), or an error naming the argument.
as_columns <- function(X, name, call, max_rows = max_length) {
  check_type(X, name, call, "numeric matrix or vector")
  dims <- dim(X)
  if (length(dims) > 2) {
    refuse(sprintf("%s must be a matrix or a vector, not an array of %d dimensions", name, length(dims)),
      call, "shape")
  }
  if (length(dims) < 2) dims <- c(length(X), 1L)
  if (dims[1] > max_rows) {
    refuse(sprintf("%s has %.0f rows; at most %d are supported", name, dims[1], max_rows), call, "length")
  }
  if (is.double(X) && !is.object(X) && length(dim(X)) == 2) {
    return(X) # as it is: a copy would cost more than the threads' share of a call
  }
  X <- as.double(X) # drops names, dimensions and other attributes
  dim(X) <- dims
  X
}
