# Moments from cumulants and back, by the recurrence of the complete Bell
# polynomials, in compiled code (src/moments.h): both directions form the
# same terms, C(n - 1, j - 1) * kappa[j] * m[n - j], with binomial
# coefficients that are the nearest doubles to the exact integers and sums
# that are compensated, so that the rounding of the coefficients and of the
# additions is negligible next to that of the products.

# The argument as a plain double vector, or an error naming it.
as_series <- function(x, name, call) {
  fun <- c(kappa = "momentsFromCumulants", m = "cumulantsFromMoments")[[name]]
  check_input(x, name, call, sprintf("%s() takes one series; apply(%s, 2, %s) gives one per column", fun, name, fun))
  as.double(x) # drops names, dimensions and other attributes
}

#' Moments from cumulants
#'
#' Computes the raw moments \eqn{m_1, \ldots, m_n}{m[1], ..., m[n]} of a
#' distribution from its cumulants \eqn{\kappa_1, \ldots, \kappa_n}{kappa[1],
#' ..., kappa[n]}, that is the complete Bell polynomials
#' \eqn{m_i = B_i(\kappa_1, \ldots, \kappa_i)}{m[i] = B[i](kappa[1], ..., kappa[i])}.
#'
#' The moments follow from the recurrence
#' \deqn{m_0 = 1, \quad m_i = \sum_{j=1}^{i} \binom{i-1}{j-1} \kappa_j m_{i-j}
#'   \quad (i \ge 1),}{m[0] = 1,  m[i] = sum(j = 1, ..., i) choose(i - 1, j - 1) kappa[j] m[i - j]  for i >= 1,}
#' at a cost proportional to \eqn{n^2}{n^2}: the 1030 moments of the longest
#' input take two milliseconds, in compiled code. Mathematically the result is the row sums
#' of [bellPolynomials()] at `kappa` without their leading 1; this function
#' computes it directly, for longer inputs and more accurately.
#'
#' **Accuracy.** Each term is formed from the double nearest to the
#' binomial coefficient, each sum is compensated, and every operation is
#' rounded on its own in a fixed order, so every platform gives the same
#' bits. With positive cumulants each moment is within a few units of
#' \eqn{2^{-53}}{2^-53}; with cumulants of both signs the error of
#' \eqn{m_i}{m[i]} is at most about \eqn{4 i}{4 i} units of
#' \eqn{2^{-53}}{2^-53} times `momentsFromCumulants(abs(kappa))[i]`, and
#' far less in practice. `accuracy = "correct"` gives the nearest double
#' to every exact moment. `NA`, `NaN` and infinite cumulants propagate to
#' every later moment. [quorvane_engine] has the analysis and the
#' measurements.
#'
#' @param kappa A numeric vector of at most 1030 cumulants: `kappa[j]` is
#'   \eqn{\kappa_j}{kappa[j]}. It is converted and refused as every
#'   numeric argument of the package (see [quorvane_engine]): one series, not a matrix of several columns.
#' @param log `TRUE` for the log scale (see [bellPolynomials()]): `kappa`
#'   holds logarithms of absolute values with their signs in an attribute
#'   `"sign"`, and so does the result, computed in compiled code on numbers
#'   with an exponent of their own (plain sums, without the compensation of
#'   the default mode).
#' @param accuracy `"recurrence"` (the default) or `"correct"`, matched as
#'   [match.arg()] matches. With `"correct"` every moment is the double
#'   nearest to the exact complete Bell polynomial of the cumulants as given
#'   (ties to even), computed exactly with GNU MPFR (see [completeBell()] for
#'   its cost): exact where the recurrence cancels.
#' @return A double vector of the same length as `kappa`, without
#'   attributes: element `i` is the raw moment
#'   \eqn{m_i = E[X^i]}{m[i] = E[X^i]}. An empty `kappa` gives `numeric(0)`.
#' @section Errors:
#' * `kappa` that is not numbers: "kappa must be a numeric vector, not a
#'   character vector" (or "a list", "a complex vector", ...), as for
#'   [bellPolynomials()].
#' * `kappa` a matrix of several columns: "kappa has 2 columns;
#'   momentsFromCumulants() takes one series; apply(kappa, 2,
#'   momentsFromCumulants) gives one per column".
#' * `kappa` longer than 1030 elements: "kappa has 1031 elements; at most
#'   1030 are supported".
#' @seealso [cumulantsFromMoments()] for the way back, [bellPolynomials()] for
#'   the partial Bell polynomials, and the vignette
#'   `vignette("bell-polynomials-at-work", package = "Quorvane")` for worked
#'   examples and the accuracy of both directions.
#' @examples
#' # Poisson distribution of mean 1: every cumulant is 1, the moments are the
#' # Bell numbers
#' momentsFromCumulants(rep(1, 8))
#'
#' # Gamma distribution, shape 2.5 and scale 0.5: cumulants a s^j (j - 1)!,
#' # moments s^i a (a + 1) ... (a + i - 1)
#' a <- 2.5
#' s <- 0.5
#' kappa <- a * s^(1:10) * cumprod(c(1, 1:9))
#' m <- momentsFromCumulants(kappa)
#' all.equal(m, s^(1:10) * cumprod(a + 0:9))
#'
#' # Standard normal: kappa = (0, 1, 0, 0, ...), the odd moments vanish and
#' # the even ones are the double factorials 1, 3, 15, 105, ...
#' momentsFromCumulants(c(0, 1, 0, 0, 0, 0, 0, 0))
#'
#' # The complete Bell polynomials, as the row sums of the partial ones
#' all.equal(m, rowSums(bellPolynomials(kappa))[-1])
#' @export
momentsFromCumulants <- function(kappa, log = FALSE, accuracy = c("recurrence", "correct")) {
  # The checks cost a call at n = 100 a third of its time: the common case,
  # a plain double vector in the default mode, takes one test each.
  if (!missing(kappa) && is.double(kappa) && !is.object(kappa) && is.null(dim(kappa)) &&
    length(kappa) <= max_length && identical(log, FALSE) && missing(accuracy)) {
    return(.Call(`_Quorvane_moments`, kappa, FALSE))
  }
  check_given(!missing(kappa), "kappa", sys.call())
  correct <- !missing(accuracy) && check_accuracy(accuracy, FALSE, sys.call()) == "correct"
  if (!identical(log, FALSE) && check_log_switch(log, sys.call())) {
    check_log_mode(FALSE, if (correct) "correct", sys.call())
    return(moments_on_log_scale(kappa, "kappa", FALSE, sys.call()))
  }
  kappa <- as_series(kappa, "kappa", sys.call())
  if (correct) {
    return(with_progress(.Call(`_Quorvane_completeBellCorrect`, kappa, FALSE)))
  }
  .Call(`_Quorvane_moments`, kappa, FALSE)
}

#' Cumulants from moments
#'
#' Computes the cumulants \eqn{\kappa_1, \ldots, \kappa_n}{kappa[1], ...,
#' kappa[n]} of a distribution from its raw moments
#' \eqn{m_1, \ldots, m_n}{m[1], ..., m[n]}: the inverse of
#' [momentsFromCumulants()].
#'
#' The cumulants follow from the recurrence of the moments solved for its
#' last term,
#' \deqn{\kappa_i = m_i - \sum_{j=1}^{i-1} \binom{i-1}{j-1} \kappa_j m_{i-j}
#'   \quad (i \ge 1,\ m_0 = 1),}{kappa[i] = m[i] - sum(j = 1, ..., i - 1) choose(i - 1, j - 1) kappa[j] m[i - j]  for i >= 1 (m[0] = 1),}
#' with the arithmetic of [momentsFromCumulants()]: each term formed as
#' `(C * kappa[j]) * m[i - j]` with `C` the double nearest to the binomial
#' coefficient, \eqn{m_i}{m[i]} and the terms added pairwise with their
#' rounding errors carried along, the same bits on every platform. `NA`,
#' `NaN` and infinite
#' moments propagate to every later cumulant.
#'
#' The explicit formula through the partial Bell polynomials,
#' \eqn{\kappa_i = \sum_k (-1)^{k-1} (k-1)! B_{i,k}(m_1, \ldots, m_{i-k+1})}{kappa[i] = sum(k) (-1)^(k-1) (k-1)! B[i,k](m[1], ..., m[i-k+1])},
#' is not a good way to compute them: its terms alternate in sign and grow
#' much faster than the cumulants. For the gamma distribution of shape 2.5
#' and scale 0.5 it loses 8 digits at \eqn{n = 15}{n = 15}, 11 at
#' \eqn{n = 20}{n = 20}, and every digit from about \eqn{n = 28}{n = 28} on
#' (a relative error of \eqn{10^{14}}{1e14} at \eqn{n = 50}{n = 50}), where
#' this recurrence stays within \eqn{2 \times 10^{-12}}{2e-12}.
#'
#' **Accuracy.** Cumulants are differences of moments and their products,
#' often much smaller than the moments: the cancellation is in the problem.
#' Rounding the moments to doubles alone moves \eqn{\kappa_i}{kappa[i]} by
#' about \eqn{2^{-53} m_i}{2^-53 m[i]}, and the recurrence stays close to
#' that limit (measurements in [quorvane_engine]); `accuracy = "correct"`
#' gives the nearest double to the exact cumulant of the moments given.
#'
#' @param m A numeric vector of at most 1030 raw moments: `m[i]` is
#'   \eqn{m_i = E[X^i]}{m[i] = E[X^i]}. It is converted and refused as
#'   every numeric argument of the package (see [quorvane_engine]): one series, not a matrix of several columns.
#' @param log `TRUE` for the log scale (see [bellPolynomials()]): `m`
#'   holds logarithms of absolute values with their signs in an attribute
#'   `"sign"`, and so does the result, computed in compiled code on numbers
#'   with an exponent of their own (plain sums, without the compensation of
#'   the default mode).
#' @param accuracy `"recurrence"` (the default) or `"correct"`, matched as
#'   [match.arg()] matches. With `"correct"` every cumulant is the double
#'   nearest to the exact
#'   \eqn{\sum_k (-1)^{k-1} (k-1)! B_{i,k}(m_1, \ldots)}{sum_k (-1)^(k - 1) (k - 1)! B[i,k](m[1], ...)}
#'   of the moments as given (ties to even), computed exactly with GNU MPFR.
#' @return A double vector of the same length as `m`, without attributes:
#'   element `i` is the cumulant \eqn{\kappa_i}{kappa[i]}. An empty `m`
#'   gives `numeric(0)`.
#' @section Errors:
#' * `m` that is not numbers: "m must be a numeric vector, not a character
#'   vector" (or "a list", "a complex vector", ...), as for
#'   [bellPolynomials()].
#' * `m` a matrix of several columns: "m has 2 columns;
#'   cumulantsFromMoments() takes one series; apply(m, 2,
#'   cumulantsFromMoments) gives one per column".
#' * `m` longer than 1030 elements: "m has 1031 elements; at most 1030 are
#'   supported".
#' @seealso [momentsFromCumulants()] for the other direction,
#'   [bellPolynomials()] for the partial Bell polynomials, and the vignette
#'   `vignette("bell-polynomials-at-work", package = "Quorvane")`, which
#'   compares this recurrence with the Bell-polynomial formula.
#' @examples
#' # Moments of the exponential distribution of rate 1: m[i] = i!
#' m <- cumprod(1:10)
#' cumulantsFromMoments(m) # (i - 1)!
#'
#' # Sample cumulants from sample moments
#' set.seed(1)
#' x <- rgamma(1e5, shape = 2.5, scale = 0.5)
#' sample_moments <- sapply(1:4, function(i) mean(x^i))
#' cumulantsFromMoments(sample_moments)
#' 2.5 * 0.5^(1:4) * c(1, 1, 2, 6) # the distribution's
#'
#' # A round trip
#' kappa <- c(0.5, 2, -1, 0.25, 3)
#' all.equal(cumulantsFromMoments(momentsFromCumulants(kappa)), kappa)
#' @export
cumulantsFromMoments <- function(m, log = FALSE, accuracy = c("recurrence", "correct")) {
  if (!missing(m) && is.double(m) && !is.object(m) && is.null(dim(m)) && length(m) <= max_length &&
    identical(log, FALSE) && missing(accuracy)) { # the common case, as above
    return(.Call(`_Quorvane_moments`, m, TRUE))
  }
  check_given(!missing(m), "m", sys.call())
  correct <- !missing(accuracy) && check_accuracy(accuracy, FALSE, sys.call()) == "correct"
  if (!identical(log, FALSE) && check_log_switch(log, sys.call())) {
    check_log_mode(FALSE, if (correct) "correct", sys.call())
    return(moments_on_log_scale(m, "m", TRUE, sys.call()))
  }
  m <- as_series(m, "m", sys.call())
  if (correct) {
    return(with_progress(.Call(`_Quorvane_completeBellCorrect`, m, TRUE)))
  }
  .Call(`_Quorvane_moments`, m, TRUE)
}

# Either direction on the log scale (compiled): a plain vector of
# logarithms, with its "sign".
moments_on_log_scale <- function(x, name, cumulants, call) {
  as_series(unclass(x), name, call)
  x <- as_log_input(x, name, call)
  result <- .Call(`_Quorvane_momentsLog`, x$L, x$sign, cumulants)
  sign <- attr(result, "sign")
  attributes(result) <- NULL
  attributes(sign) <- NULL
  attr(result, "sign") <- sign
  result
}
