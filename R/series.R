# Truncated Taylor series: the coefficients c_0..c_n of functions at
# points, with R's group generics for their arithmetic and elementary
# functions, composition and reversion.  The compiled recurrences are in
# src/series.
#
# A "taylor" object is a list:
#   coef   (n + 1) x m matrix, one column a point, of the coefficients in
#          the scaled variable u = h / 2^e: coef[j + 1, p] = c_j 2^(e j);
#   at     the m points;
#   scale  the m exponents e;
#   E      NULL for coefficients in doubles, or the exponents of numbers
#          coef * 2^E, where they leave the range of doubles (an operation
#          whose result in doubles overflows or underflows is done again
#          in these numbers, and every operation on them keeps them).
# The scale keeps the coefficients of functions like t^alpha at small t in
# the range of doubles, where the c_j themselves are not (c_j of t^(1/2) at
# t = 1e-3 grows like 1e3^j); it is a power of two near the point, so that
# scaling is exact, and coef() and derivatives() undo it with an exponent
# of their own, on the log scale where the values leave the doubles.

largest_series_order <- 100000L

#' Truncated Taylor series
#'
#' A `"taylor"` object holds the Taylor coefficients
#' \eqn{c_0, \ldots, c_n}{c_0, ..., c_n} of a function at a point,
#' \eqn{c_j = f^{(j)}(a) / j!}{c_j = f^(j)(a) / j!}, or at many points at
#' once (one column a point). Arithmetic (`+ - * / ^`) and the elementary
#' functions (`exp`, `log`, `sqrt`, `expm1`, `log1p`, `sin`, `cos`, `tan`,
#' `sinh`, `cosh`, `tanh`, `asin`, `acos`, `atan`) work on them through R's
#' group generics, so that a formula in `taylorVariable(a, n)` gives the
#' series of the function it writes, to order `n`:
#' `exp(sin(taylorVariable(0.3, 20)))` holds the derivatives of
#' \eqn{e^{\sin t}}{exp(sin(t))} at 0.3 to order 20. [compose()] and
#' [revert()] compose and invert series.
#'
#' `taylorVariable(at, order)` is the series of the identity at the points
#' `at`, \eqn{a + h}{a + h}; `taylor(coefficients, at)` a series given by
#' its coefficients (a vector, or a matrix with a column a point).
#' `coef()` gives the coefficients, `derivatives()` the derivatives
#' \eqn{f^{(j)}(a) = j!\, c_j}{f^(j)(a) = j! c_j}; with `log = TRUE` both
#' give the natural logarithms of their absolute values with the signs in
#' the attribute `"sign"`, past the range of doubles (the package's log
#' scale, see [toLogScale()]). `length()` is the number of points, `[`
#' takes points, and `as.matrix()` gives the coefficients as a matrix.
#'
#' **Computation.** Every operation takes O(n^2) arithmetic operations a
#' point, by the recurrences of J. C. P. Miller and their relatives (each
#' function's series from the differential equation it satisfies, as
#' \eqn{e' = a' e}{e' = a' e} for \eqn{e = \exp(a)}{e = exp(a)}), never
#' through a general composition; every operation is rounded on its own
#' in a fixed order, the sums over ascending indices, so the coefficients
#' are the same bits on every platform and on any number of threads (many
#' points run on `getOption("Quorvane.threads")` threads, a point to a
#' thread). The constant terms are the functions at the constant term:
#' `exp` and `log` the package's own (within 0.553 units in the last
#' place), `sqrt` IEEE's, the others GNU MPFR's, correctly rounded (without
#' MPFR, the system's, whose last bit may differ between platforms).
#' Series made by `taylorVariable()` are stored in the variable
#' \eqn{h / 2^e}{h / 2^e}, \eqn{2^e}{2^e} a power of two near the point,
#' so that the coefficients of functions like \eqn{t^\alpha}{t^alpha} near
#' 0 stay within the doubles inside; `coef()` and `derivatives()` scale
#' back with an exponent of their own.
#'
#' **Accuracy.** Each coefficient carries the rounding errors of the
#' recurrence that makes it, a few units of \eqn{2^{-53}}{2^-53} per
#' operation on the way, relative to the size of the terms of its sums:
#' where they have one sign the error is relative to the coefficient and
#' grows with the order; where they cancel, small coefficients can lose
#' every digit. Measured against FLINT's arb far beyond double precision
#' (`bench/series.R`, one run): the 1001 coefficients of
#' \eqn{e^{\sin(0.3 + h)}}{exp(sin(0.3 + h))}, down to
#' \eqn{10^{-703}}{1e-703}, are within \eqn{2.3 \times 10^4}{2.3e4} units
#' of \eqn{2^{-53}}{2^-53} of their exact values (arb at 53 bits keeps no
#' digit of the last one), and a composition's within
#' \eqn{1.0 \times 10^3}{1.0e3}; the reversion of
#' \eqn{\sum_j h^j / j}{sum_j h^j / j}, whose coefficients
#' \eqn{\pm 1/k!}{+-1/k!} are sums of terms far larger, loses them all
#' from some order on (its wrong signs included), as arb at 53 bits does.
#' A correctly rounded mode for series is not there yet.
#'
#' **Cost.** On one thread at order 1000 (the same run): 14 ms for
#' \eqn{e^{\sin(0.3 + h)}}{exp(sin(0.3 + h))} (done once in doubles, and
#' again with an exponent of its own when the coefficients leave them),
#' against 7.9 ms for arb at 53 bits and 18.6 ms at the 848 bits that keep
#' 15 digits; `compose()` 224 ms and `revert()` 159 ms, whose
#' \eqn{O(n^3)}{O(n^3)} algorithms are slower than arb's (92 and 111 ms
#' at 53 bits).
#'
#' @param at The points: a numeric vector of finite numbers.
#' @param order The order `n` of the series, a whole number from 0 to
#'   100,000.
#' @param wide `TRUE` to keep the coefficients as numbers with an exponent
#'   of their own from the start. Without it they are doubles until an
#'   operation's result leaves their range (an infinity, or numbers below
#'   \eqn{2^{-960}}{2^-960}): that operation is done again in such numbers,
#'   and every operation on its result keeps them. They cost several times
#'   the doubles' time.
#' @param coefficients The coefficients \eqn{c_0, \ldots, c_n}{c_0, ..., c_n}:
#'   a numeric vector, or a matrix with one column a point.
#' @param object,x,s A `"taylor"` object.
#' @param log `TRUE` for the logarithms of the absolute values, with the
#'   signs in the attribute `"sign"`.
#' @param i Points to keep.
#' @param ... Not used.
#' @return `taylorVariable()`, `taylor()`, arithmetic and the functions: a
#'   `"taylor"` object. `coef()` and `derivatives()`: the numbers
#'   \eqn{c_j}{c_j} or \eqn{j!\, c_j}{j! c_j}, a vector named `"0"`, ...,
#'   `"n"` for one point, a matrix with a column a point for many.
#' @seealso [compose()] and [revert()]; [faaDiBruno()] for the same
#'   derivatives from derivative vectors.
#' @concept Taylor series
#' @concept power series
#' @concept automatic differentiation
#' @concept higher derivatives
#' @examples
#' # The 20th derivative of exp(sin(t)) at t = 0.3
#' s <- exp(sin(taylorVariable(0.3, 20)))
#' derivatives(s)[["20"]]
#' s
#'
#' # The Gumbel copula's generator exp(-t^(1/theta)) and its derivatives to
#' # order 300, at points from 1e-3 to 1e3, in one line; past the doubles on
#' # the log scale
#' theta <- 2
#' psi <- exp(-taylorVariable(10^(-3:3), 300)^(1 / theta))
#' d <- derivatives(psi, log = TRUE)
#' d[c("1", "300"), ]
#' attr(d, "sign")[c("1", "300"), ]
#'
#' # Series from coefficients: 1 / (1 - h) = 1 + h + h^2 + ...
#' coef(1 / taylor(c(1, -1, 0, 0, 0)))
#' @export
taylorVariable <- function(at, order, wide = FALSE) {
  call <- sys.call()
  check_given(!missing(at), "at", call)
  check_given(!missing(order), "order", call)
  at <- check_points(at, "at", call)
  order <- check_series_order(order, call)
  e <- ifelse(at == 0, 0, pmin(pmax(round(log2(abs(at))), -1000), 1000))
  C <- matrix(0, order + 1L, length(at))
  C[1, ] <- at
  if (order >= 1) C[2, ] <- 2^e
  s <- new_taylor(C, at, e)
  if (isTRUE(check_wide(wide, call))) to_wide(s) else s
}

#' @rdname taylorVariable
#' @export
taylor <- function(coefficients, at = 0, wide = FALSE) {
  call <- sys.call()
  check_given(!missing(coefficients), "coefficients", call)
  check_type(coefficients, "coefficients", call, "numeric vector or matrix")
  dims <- dim(coefficients)
  if (length(dims) > 2) {
    refuse(sprintf("coefficients must be a vector or a matrix, not an array of %d dimensions", length(dims)),
      call, "shape")
  }
  C <- matrix(as.double(coefficients), ncol = if (length(dims) == 2) dims[2] else 1L)
  if (nrow(C) == 0 || ncol(C) == 0) {
    refuse("coefficients must hold c_0 at least, for one point at least", call, "length")
  }
  if (nrow(C) - 1L > largest_series_order) {
    refuse(sprintf("coefficients has order %d; at most %d is supported", nrow(C) - 1L, largest_series_order),
      call, "length")
  }
  at <- check_points(at, "at", call)
  if (length(at) != ncol(C)) {
    if (length(at) != 1) {
      refuse(sprintf("at must have one point or one a column of coefficients (%d), not %d", ncol(C), length(at)),
        call, "shape")
    }
    at <- rep(at, ncol(C))
  }
  s <- new_taylor(C, at, rep(0, ncol(C)))
  if (isTRUE(check_wide(wide, call))) to_wide(s) else s
}

new_taylor <- function(C, at, scale, E = NULL) {
  dimnames(C) <- NULL
  if (!is.null(E)) dimnames(E) <- NULL
  structure(list(coef = C, at = at, scale = scale, E = E), class = "taylor")
}

check_wide <- function(wide, call) {
  if (!is.logical(wide) || length(wide) != 1 || is.na(wide)) {
    refuse(sprintf("wide must be TRUE or FALSE, not %s", describe(wide)), call, "type")
  }
  wide
}

is_wide <- function(s) !is.null(s$E)

to_wide <- function(s) {
  if (is_wide(s)) s else new_taylor(s$coef, s$at, s$scale, matrix(0, nrow(s$coef), ncol(s$coef)))
}

# The form the compiled code takes: doubles, or mantissas and exponents.
numbers_of <- function(s) if (is_wide(s)) list(s$coef, s$E) else s$coef

# A compiled result as a series at the points and scale given.
from_numbers <- function(v, at, scale) {
  if (is.list(v)) new_taylor(v[[1]], at, scale, v[[2]]) else new_taylor(v, at, scale)
}

# Whether a result in doubles has left their range where its arguments had
# not: an infinity or NaN from finite numbers, or numbers so small that
# they have lost digits or will.
left_doubles <- function(result, ...) {
  C <- result$coef
  finite_args <- all(vapply(list(...), function(a) all(is.finite(a$coef)), logical(1)))
  (finite_args && !all(is.finite(C))) || any(C != 0 & abs(C) < 2^-960, na.rm = TRUE)
}

# compute(operands...) in doubles, and again in wide numbers where the
# result leaves the doubles (or at once where an operand is wide).
in_range <- function(compute, ...) {
  operands <- list(...)
  if (!any(vapply(operands, is_wide, logical(1)))) {
    result <- compute(...)
    if (!left_doubles(result, ...)) {
      return(result)
    }
  }
  do.call(compute, lapply(operands, to_wide))
}

check_points <- function(at, name, call) {
  check_type(at, name, call, "numeric vector")
  at <- as.double(at)
  if (length(at) == 0 || anyNA(at) || any(!is.finite(at))) {
    refuse(sprintf("%s must hold finite numbers, one a point", name), call, "value")
  }
  at
}

check_series_order <- function(order, call) {
  if (!is.numeric(order) || is.object(order) || length(order) != 1 || is.na(order) || order != round(order) ||
    order < 0 || order > largest_series_order) {
    refuse(sprintf("order must be a single whole number from 0 to %d, not %s", largest_series_order,
      if (is.numeric(order) && length(order) == 1) format(order, digits = 15) else describe(order)), call, "value")
  }
  as.integer(order)
}

series_order <- function(s) nrow(s$coef) - 1L

# The coefficients of s in the scaled variable of exponents e (a column
# each): c_j 2^(e_s j) becomes c_j 2^(e j), exactly where in range.
rescaled <- function(s, e) {
  shift <- e - s$scale
  if (all(shift == 0)) {
    return(s)
  }
  scaled <- times_powers_of_two(s, outer(seq_len(nrow(s$coef)) - 1, shift))
  scaled$scale <- e
  scaled
}

# s with coefficient [j, p] times 2^K[j, p] (whole numbers), exactly where
# in range: the exponents moved for wide numbers, two exact products for
# doubles.
times_powers_of_two <- function(s, K) {
  if (is_wide(s)) {
    return(new_taylor(s$coef, s$at, s$scale, s$E + K * (s$coef != 0 & is.finite(s$coef))))
  }
  half <- trunc(K / 2)
  new_taylor(s$coef * 2^half * 2^(K - half), s$at, s$scale)
}

# The first n + 1 coefficients of s.
truncated <- function(s, n) {
  keep <- seq_len(n + 1L)
  new_taylor(s$coef[keep, , drop = FALSE], s$at, s$scale, if (is_wide(s)) s$E[keep, , drop = FALSE])
}

# s at every one of m points, from a series of one point.
at_points <- function(s, at) {
  m <- length(at)
  new_taylor(s$coef[, rep(1L, m), drop = FALSE], at, rep(s$scale, m),
    if (is_wide(s)) s$E[, rep(1L, m), drop = FALSE])
}

# Two operands as series of the same order at the same points: numbers
# become constant series; the result's order is the smaller one, its scale
# the first series'.
as_operands <- function(e1, e2, call) {
  s <- if (inherits(e1, "taylor")) e1 else e2
  to_series <- function(v, like) {
    if (inherits(v, "taylor")) {
      return(v)
    }
    if (!is.numeric(v) && !is.logical(v) || is.object(v) || !(length(v) %in% c(1L, length(like$at)))) {
      refuse(sprintf("a series combines with series and with numbers (one, or one a point: %d), not %s",
        length(like$at), describe(v)), call, "type")
    }
    C <- matrix(0, nrow(like$coef), length(like$at))
    C[1, ] <- as.double(v)
    new_taylor(C, like$at, like$scale)
  }
  a <- to_series(e1, s)
  b <- to_series(e2, s)
  if (length(a$at) != length(b$at) && length(a$at) != 1 && length(b$at) != 1 ||
    length(a$at) == length(b$at) && !identical(a$at, b$at)) {
    refuse("series combine only at the same points", call, "value")
  }
  n <- min(series_order(a), series_order(b))
  if (length(a$at) == 1 && length(b$at) > 1) a <- at_points(a, b$at)
  if (length(b$at) == 1 && length(a$at) > 1) b <- at_points(b, a$at)
  list(a = truncated(a, n), b = truncated(rescaled(b, a$scale), n))
}

series_threads <- function(C, call) {
  if (ncol(C) > 1L && as.double(nrow(C))^2 * ncol(C) > 2e5) thread_count(call) else 1L
}

#' @export
Ops.taylor <- function(e1, e2) {
  call <- sys.call()
  if (nargs() == 1L) {
    return(switch(.Generic,
      "+" = e1,
      "-" = new_taylor(-e1$coef, e1$at, e1$scale, e1$E),
      refuse(sprintf("%s is not defined for series", .Generic), call, "type")
    ))
  }
  if (.Generic == "^") {
    return(series_power(e1, e2, call))
  }
  if (!.Generic %in% c("+", "-", "*", "/")) {
    refuse(sprintf("%s is not defined for series: they are not ordered numbers", .Generic), call, "type")
  }
  o <- as_operands(e1, e2, call)
  # by a number, coefficient by coefficient; by a series, by the recurrences
  op <- switch(.Generic,
    "+" = 3L, "-" = 4L,
    "*" = if (!inherits(e1, "taylor") || !inherits(e2, "taylor")) 5L else 0L,
    "/" = if (!inherits(e2, "taylor")) 6L else 1L
  )
  first <- o$a
  second <- o$b
  if (op == 5L && !inherits(e1, "taylor")) { # a number times a series
    first <- o$b
    second <- o$a
  }
  threads <- series_threads(first$coef, call)
  in_range(function(x, y) {
    if (!is_wide(x) && op %in% 3:6) {
      C <- switch(as.character(op),
        "3" = x$coef + y$coef,
        "4" = x$coef - y$coef,
        "5" = x$coef * rep(y$coef[1, ], each = nrow(x$coef)),
        "6" = x$coef / rep(y$coef[1, ], each = nrow(x$coef))
      )
      return(new_taylor(C, x$at, x$scale))
    }
    from_numbers(.Call(`_Quorvane_seriesBinary`, numbers_of(x), numbers_of(y), op, threads), x$at, x$scale)
  }, first, second)
}

# s ^ p: whole powers by products (a series whose constant term is 0
# included), other real powers by Miller's recurrence, which needs a
# nonzero constant term; a number to a series' power, and a series to a
# series' power, through exp and log.
series_power <- function(s, p, call) {
  if (!inherits(s, "taylor")) { # a number to a series' power: its log is the package's
    base <- p * 0 + s
    return(exp(p * log(base)))
  }
  if (inherits(p, "taylor")) {
    return(exp(p * log(s)))
  }
  if (!is.numeric(p) || is.object(p) || !(length(p) %in% c(1L, length(s$at))) || anyNA(p)) {
    refuse(sprintf("a series' power must be a number, or one a point (%d), not %s", length(s$at), describe(p)),
      call, "type")
  }
  p <- as.double(p)
  threads <- series_threads(s$coef, call)
  if (length(p) == 1 && p == round(p) && abs(p) <= 2^31) {
    whole <- abs(p)
    result <- NULL
    square <- s
    while (whole > 0) {
      if (whole %% 2 == 1) result <- if (is.null(result)) square else result * square
      whole <- whole %/% 2
      if (whole > 0) square <- square * square
    }
    if (is.null(result)) {
      result <- s * 0 + 1
    }
    return(if (p < 0) 1 / result else result)
  }
  if (any(s$coef[1, ] == 0)) {
    refuse("a series whose constant term is 0 has no real power but whole ones", call, "value")
  }
  in_range(function(s) from_numbers(.Call(`_Quorvane_seriesPower`, numbers_of(s), p, threads), s$at, s$scale), s)
}

series_functions <- c("exp", "log", "sqrt", "expm1", "log1p", "sin", "cos", "tan", "sinh", "cosh", "tanh", "asin",
  "acos", "atan")

#' @export
Math.taylor <- function(x, ...) {
  call <- sys.call()
  kind <- match(.Generic, series_functions)
  if (is.na(kind)) {
    refuse(sprintf("%s() is not defined for series here; the functions of series are %s", .Generic,
      paste0(series_functions, "()", collapse = ", ")), call, "type")
  }
  threads <- series_threads(x$coef, call)
  in_range(function(x) {
    from_numbers(.Call(`_Quorvane_seriesFunction`, numbers_of(x), kind - 1L, threads), x$at, x$scale)
  }, x)
}

#' @rdname taylorVariable
#' @importFrom stats coef
#' @export
coef.taylor <- function(object, log = FALSE, ...) {
  series_values(object, FALSE, check_log_switch(log, sys.call()))
}

#' @rdname taylorVariable
#' @export
derivatives <- function(s, log = FALSE) UseMethod("derivatives")

#' @rdname taylorVariable
#' @export
derivatives.taylor <- function(s, log = FALSE) {
  series_values(s, TRUE, check_log_switch(log, sys.call()))
}

series_values <- function(s, factorial, log) {
  v <- .Call(`_Quorvane_seriesValues`, numbers_of(s), as.double(s$scale), factorial, log)
  orders <- as.character(seq_len(nrow(v)) - 1L)
  shape <- function(m) {
    if (ncol(m) == 1L) {
      m <- m[, 1]
      names(m) <- orders
    } else {
      dimnames(m) <- list(orders, NULL)
    }
    m
  }
  sign <- attr(v, "sign")
  v <- shape(unclass(structure(v, sign = NULL)))
  if (log) attr(v, "sign") <- shape(sign)
  v
}

#' @export
length.taylor <- function(x) length(x$at)

#' @rdname taylorVariable
#' @export
`[.taylor` <- function(x, i) {
  keep <- seq_along(x$at)[i]
  if (anyNA(keep) || length(keep) == 0) {
    refuse("the points asked for are not among the series' points", sys.call(), "value")
  }
  new_taylor(x$coef[, keep, drop = FALSE], x$at[keep], x$scale[keep], if (is_wide(x)) x$E[, keep, drop = FALSE])
}

#' @export
as.matrix.taylor <- function(x, ...) {
  v <- coef(x)
  if (is.null(dim(v))) matrix(v, ncol = 1, dimnames = list(names(v), NULL)) else v
}

#' @rdname taylorVariable
#' @param digits Significant digits of the coefficients shown.
#' @param terms The number of leading terms shown.
#' @export
format.taylor <- function(x, digits = 4, terms = 6, ...) {
  L <- coef(x, log = TRUE)
  one <- function(l, sign) {
    n <- length(l) - 1L
    shown <- which(sign != 0)[seq_len(min(terms, sum(sign != 0)))] - 1L
    if (length(shown) == 0) {
      return(sprintf("0 + O(h^%d)", n + 1L))
    }
    # the values from their logarithms, past the doubles too
    e10 <- l[shown + 1] / log(10)
    exponent <- floor(e10)
    mantissa <- 10^(e10 - exponent)
    value <- ifelse(abs(exponent) < 300, format_number(sign[shown + 1] * mantissa * 10^exponent, digits),
      paste0(format_number(sign[shown + 1] * mantissa, digits), "e", exponent))
    power <- ifelse(shown == 0, "", ifelse(shown == 1, " h", paste0(" h^", shown)))
    text <- paste0(value, power)
    body <- paste(text, collapse = " + ")
    body <- gsub("+ -", "- ", body, fixed = TRUE)
    more <- if (max(shown) < n && sum(sign[(max(shown) + 2):(n + 1)] != 0) > 0) " + ..." else ""
    paste0(body, more, sprintf(" + O(h^%d)", n + 1L))
  }
  if (is.null(dim(L))) {
    return(one(as.vector(L), as.vector(attr(L, "sign"))))
  }
  vapply(seq_len(ncol(L)), function(p) one(L[, p], attr(L, "sign")[, p]), character(1))
}

format_number <- function(v, digits) trimws(formatC(v, digits = digits, format = "g"))

#' @export
print.taylor <- function(x, ...) {
  n <- series_order(x)
  m <- length(x$at)
  text <- format(x, ...)
  if (m == 1L) {
    cat(sprintf("Taylor series of order %d at %s:\n%s\n", n, format(x$at, digits = 15), text))
  } else {
    cat(sprintf("Taylor series of order %d at %d points:\n", n, m))
    shown <- seq_len(min(m, 5L))
    cat(paste0(sprintf("  at %s: ", format(x$at[shown], digits = 6)), text[shown], collapse = "\n"), "\n", sep = "")
    if (m > 5L) cat(sprintf("  ... and %d more points\n", m - 5L))
  }
  invisible(x)
}

#' Composition and reversion of Taylor series
#'
#' `compose(f, g)` is the series of \eqn{F(G(t))}{F(G(t))}, with `g` the
#' series of \eqn{G}{G} at its points and `f` the series of \eqn{F}{F} at
#' `g`'s constant terms. `revert(g)` is the series of the inverse function
#' \eqn{G^{-1}}{G^(-1)} at `g`'s constant terms, for `g` whose coefficient
#' \eqn{c_1}{c_1} is not 0: `revert(g)` composed with `g` is the identity.
#'
#' `compose()` evaluates \eqn{f}{f} by Horner's scheme in the series
#' \eqn{G - g_0}{G - g_0}, `revert()` by Lagrange's inversion formula,
#' \eqn{[h^k]\, G^{-1} = \frac{1}{k} [h^{k-1}] (h / (G - g_0))^k}{[h^k] G^(-1) = (1/k) [h^(k-1)] (h / (G - g_0))^k},
#' each power by Miller's recurrence: both take \eqn{O(n^3)}{O(n^3)}
#' operations a point, every one rounded on its own in a fixed order (the
#' same bits everywhere, on any number of threads).
#'
#' @param f,g `"taylor"` objects: `f` at the constant terms of `g`, or a
#'   single point that every point of `g` shares.
#' @param accuracy `"recurrence"`, the only one for series for now.
#' @return A `"taylor"` object at the points of `g` (`compose()`) or at
#'   its constant terms (`revert()`), of the smaller order of the two.
#' @seealso [taylorVariable()] for series and their arithmetic.
#' @concept composition of power series
#' @concept inversion of power series
#' @concept series reversion
#' @examples
#' # exp(sin(t)) at t = 0.3, composed
#' g <- sin(taylorVariable(0.3, 10))
#' f <- exp(taylorVariable(coef(g)[["0"]], 10)) # exp's series at sin(0.3)
#' all.equal(coef(compose(f, g)), coef(exp(g)))
#'
#' # The inverse of tan is atan: revert(tan(0.5 + h)) is atan at tan(0.5)
#' r <- revert(tan(taylorVariable(0.5, 8)))
#' all.equal(coef(r), coef(atan(taylorVariable(tan(0.5), 8))))
#' @export
compose <- function(f, g, accuracy = "recurrence") {
  call <- sys.call()
  check_series_args(list(f = if (!missing(f)) f, g = if (!missing(g)) g), accuracy, call)
  g0 <- constant_terms(g)
  if (length(f$at) == 1 && length(g$at) > 1) f <- at_points(f, rep(f$at, length(g$at)))
  if (length(f$at) != length(g$at) || any(f$at != g0)) {
    refuse("f must be the series at the constant terms of g (g's values at its points)", call, "value")
  }
  n <- min(series_order(f), series_order(g))
  # G - g_0 in f's scaled variable: g's coefficients over 2^(f's scale)
  G <- times_power_of_two(truncated(g, n), -f$scale)
  G <- without_constant(G)
  threads <- series_threads(G$coef, call)
  in_range(function(f, G) {
    from_numbers(.Call(`_Quorvane_seriesBinary`, numbers_of(f), numbers_of(G), 2L, threads), g$at, g$scale)
  }, truncated(f, n), G)
}

#' @rdname compose
#' @export
revert <- function(g, accuracy = "recurrence") {
  call <- sys.call()
  check_series_args(list(g = if (!missing(g)) g), accuracy, call)
  c1 <- if (series_order(g) >= 1) g$coef[2, ] else rep(1, length(g$at))
  if (any(c1 == 0 | !is.finite(c1))) {
    refuse("g has no inverse series where its coefficient c_1 is 0 (or not finite)", call, "value")
  }
  # In the variable z = (y - g_0) / 2^r, 2^r near |c_1 2^e|: u = h / 2^e as
  # a series in z, then h = 2^e u.
  r <- round(log2(abs(c1))) + if (is_wide(g) && series_order(g) >= 1) g$E[2, ] else 0
  G <- without_constant(times_power_of_two(g, -r))
  threads <- series_threads(G$coef, call)
  result <- in_range(function(G) {
    from_numbers(.Call(`_Quorvane_seriesRevert`, numbers_of(G), rep(0, length(g$at)), threads), g$at, r)
  }, G)
  result <- times_power_of_two(result, g$scale)
  result$coef[1, ] <- g$at
  if (is_wide(result)) result$E[1, ] <- 0
  result$at <- constant_terms(g)
  result
}

# The values of the constant terms.
constant_terms <- function(s) if (is_wide(s)) s$coef[1, ] * 2^s$E[1, ] else s$coef[1, ]

# s with every coefficient times 2^k (k one a column).
times_power_of_two <- function(s, k) {
  k <- rep_len(k, length(s$at))
  if (all(k == 0)) s else times_powers_of_two(s, matrix(rep(k, each = nrow(s$coef)), nrow(s$coef)))
}

without_constant <- function(s) {
  s$coef[1, ] <- 0
  if (is_wide(s)) s$E[1, ] <- 0
  s
}

check_series_args <- function(series, accuracy, call) {
  for (name in names(series)) {
    if (is.null(series[[name]])) check_given(FALSE, name, call)
    if (!inherits(series[[name]], "taylor")) {
      refuse(sprintf("%s must be a series (a \"taylor\" object), not %s", name, describe(series[[name]])), call,
        "type")
    }
  }
  if (!identical(accuracy, "recurrence")) {
    if (identical(accuracy, "correct")) {
      refuse("accuracy = \"correct\" is not yet available for series", call, "unavailable")
    }
    refuse("accuracy must be \"recurrence\"", call, "value")
  }
}
