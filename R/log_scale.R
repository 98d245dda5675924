#' Numbers on the log scale
#'
#' `toLogScale()` turns numbers into the form every function of the package
#' takes and gives with `log = TRUE`: the natural logarithms of their
#' absolute values, with their signs in an attribute `"sign"` of the same
#' shape. `fromLogScale()` turns such a form back into doubles.
#'
#' On the log scale, a value is `sign * exp(L)`: `L` is the logarithm of its
#' absolute value and `attr(L, "sign")` its sign, -1, 0 or 1 (no attribute
#' means +1 everywhere). A logarithm of `-Inf`, or a sign of 0, is the value
#' 0. `NaN` and `NA` stand for themselves, with a sign of `NaN` or `NA`.
#' The logarithms may go far beyond the range of doubles: `L = 1e5` is the
#' number \eqn{e^{100000}}{exp(100000)}. Logarithms larger than
#' \eqn{2^{32}}{2^32} in size are refused as arguments.
#'
#' @param x A numeric vector, matrix or array.
#' @param L Logarithms as `toLogScale()` and the functions with `log = TRUE`
#'   give them.
#' @return `toLogScale()`: `log(abs(x))`, with the dimensions and names of
#'   `x` and the attribute `"sign"`, `sign(x)` of the same shape.
#'   `fromLogScale()`: the doubles `sign * exp(L)`, `Inf` (with its sign) or
#'   0 where they lie outside the doubles, with the dimensions and names of
#'   `L` and no `"sign"`.
#' @seealso The section "The log scale" of [bellPolynomials()].
#' @concept log scale
#' @examples
#' L <- toLogScale(c(-2, 0, 3))
#' L
#' fromLogScale(L)
#'
#' # Bell numbers past the doubles: B_1030 is about 10^1996
#' b <- bellPolynomials(rep(0, 1030), log = TRUE) # log(1) = 0: every x_j is 1
#' sum_exp <- function(l) max(l) + log(sum(exp(l - max(l))))
#' sum_exp(b[1031, ]) / log(10)
#' @export
toLogScale <- function(x) {
  check_given(!missing(x), "x", sys.call())
  check_type(x, "x", sys.call(), "numeric vector, matrix or array")
  x <- if (is.double(x) && !is.object(x)) x else structure(as.double(x), dim = dim(x), dimnames = dimnames(x))
  # in the standard floating-point modes whatever the caller's: a denormal
  # flushed, or another rounding, would change the logarithms
  in_standard_fp(function() {
    L <- log(abs(x))
    s <- sign(x)
    attributes(s) <- attributes(x)[intersect(names(attributes(x)), "dim")]
    attr(L, "sign") <- s
    L
  })
}

#' @rdname toLogScale
#' @export
fromLogScale <- function(L) {
  check_given(!missing(L), "L", sys.call())
  scaled <- as_log_input(L, "L", sys.call(), limit = Inf)
  v <- in_standard_fp(function() {
    v <- exp(scaled$L)
    if (!is.null(scaled$sign)) {
      v <- v * scaled$sign
      v[!is.na(scaled$sign) & scaled$sign == 0] <- 0
    }
    v
  })
  attributes(v) <- attributes(L)[setdiff(names(attributes(L)), "sign")]
  v
}

# fn() run in the floating-point modes of the compiled code (round to
# nearest, no flushing of subnormal numbers), the caller's modes restored
# after, however fn() ends.
in_standard_fp <- function(fn) .Call(`_Quorvane_inStandardFp`, fn)

# An argument on the log scale: the logarithms as doubles and their signs as
# doubles, or NULL where there is no "sign", after the checks of the input
# policy on the logarithms and of the signs' shape and values.
as_log_input <- function(L, name, call, limit = 2^32) {
  if (!is.double(L) || is.object(L)) {
    check_type(L, name, call, "numeric vector")
  }
  sign <- attr(L, "sign", exact = TRUE)
  logs <- as.double(L)
  if (!is.null(sign)) {
    if (!is.numeric(sign) && !is.logical(sign) || length(sign) != length(L) ||
      !identical(dim(sign), dim(L)) && !is.null(dim(sign))) {
      refuse(sprintf("the \"sign\" of %s must be a numeric vector or array of the shape of %s", name, name),
        call, "shape")
    }
    sign <- as.double(sign)
    # one pass where every sign is -1, 0 or 1, as they mostly are
    ok <- sign == 1 | sign == -1 | sign == 0
    if (anyNA(ok) || !all(ok)) {
      bad <- !(sign %in% c(-1, 0, 1) | is.na(sign) & is.na(logs))
      if (any(bad)) {
        refuse(sprintf("the \"sign\" of %s must hold -1, 0 and 1 only (NA where %s is NA), not %s", name, name,
          format(sign[which(bad)[1]])), call, "value")
      }
    }
  }
  if (any(abs(logs) > limit, na.rm = TRUE) && any(abs(logs) > limit & is.finite(logs))) {
    refuse(sprintf("%s holds logarithms beyond +-2^32 in size, such as %s", name,
      format(logs[which(abs(logs) > limit & is.finite(logs))[1]])), call, "value")
  }
  list(L = logs, sign = sign)
}

# The log scale's refusals of what it has no meaning for.
check_log_mode <- function(verbose, accuracy, call) {
  if (isTRUE(suppressWarnings(as.integer(verbose)) > 0)) {
    refuse("verbose = TRUE traces the recurrence in doubles; it cannot be combined with log = TRUE", call,
      "value")
  }
  if (!is.null(accuracy) && accuracy == "correct") {
    refuse("accuracy = \"correct\" rounds to doubles; it cannot be combined with log = TRUE", call, "value")
  }
}

check_log_switch <- function(log, call) {
  if (!is.logical(log) || length(log) != 1 || is.na(log)) {
    what <- if (is.logical(log) && length(log) == 1 && !is.object(log)) "NA" else describe(log)
    refuse(sprintf("log must be TRUE or FALSE, not %s", what), call, "type")
  }
  log
}
