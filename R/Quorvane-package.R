#' Quorvane: partial exponential Bell polynomials, and what they give
#'
#' The partial exponential Bell polynomials
#' \eqn{B_{n,k}(x_1, \ldots, x_{n-k+1})}{B[n,k](x_1, ..., x_(n-k+1))} are the
#' coefficients of the powers of an exponential series,
#' \eqn{(\sum_j x_j t^j / j!)^k / k! = \sum_n B_{n,k}(x)\, t^n / n!}{(sum_j x_j t^j / j!)^k / k! = sum_n B[n,k](x) t^n / n!}.
#' They carry the derivatives of composite functions (Faa di Bruno's
#' formula), the composition and inversion of power series, moments and
#' cumulants, and the Stirling, Lah and Bell numbers. Every function gives
#' the same bits on every platform; most have a correctly rounded mode
#' (`accuracy = "correct"`, with GNU MPFR) and a log scale for values past
#' the range of doubles (`log = TRUE`).
#'
#' @section Functions by task:
#' * **The polynomials themselves:** [bellPolynomials()], the
#'   \eqn{(n + 1) \times (n + 1)}{(n + 1) x (n + 1)} matrix of partial Bell
#'   polynomials, with a trace of every term; [bellArray()] for many inputs
#'   at once; [completeBell()] for the complete Bell polynomials and
#'   [ordinaryBell()] for the ordinary ones.
#' * **Derivatives of composite functions, composition of series:**
#'   [faaDiBruno()], at one point or many, one inner series for many outer
#'   ones.
#' * **Series in, series out:** [taylorVariable()] and [taylor()] make
#'   truncated Taylor series, at one point or many, on which arithmetic and
#'   the elementary functions of R work; [compose()] and [revert()] compose
#'   and invert them.
#' * **Moments and cumulants:** [momentsFromCumulants()] and
#'   [cumulantsFromMoments()].
#' * **Numbers by name:** [stirling1()], [stirling2()], [lahNumbers()] and
#'   [bellNumbers()], exact integers or their nearest doubles.
#' * **Past the range of doubles:** `log = TRUE` in every function, with
#'   [toLogScale()] and [fromLogScale()].
#'
#' `vignette("bell-polynomials-at-work", package = "Quorvane")` works
#' through these uses with their accuracy and cost.
#' @concept partial Bell polynomials
#' @concept exponential Bell polynomials
#' @concept complete Bell polynomials
#' @concept ordinary Bell polynomials
#' @concept derivatives of composite functions
#' @concept Faa di Bruno formula
#' @concept composition of power series
#' @concept Stirling numbers
#' @concept Lah numbers
#' @concept Bell numbers
#' @concept moments and cumulants
#' @examples
#' # B[n, k](1, 1, ...) are the Stirling numbers of the second kind
#' bellPolynomials(rep(1, 5))
#'
#' # The 4th derivative of exp(sin(t)) at t = 0.3, by Faa di Bruno's formula:
#' # f = exp at sin(0.3), g = sin at 0.3
#' t <- 0.3
#' g <- sin(t + (1:4) * pi / 2) # sin's derivatives 1..4
#' f <- rep(exp(sin(t)), 5) # exp's derivatives 0..4
#' faaDiBruno(f, g)[5]
#'
#' # Moments of the standard normal from its cumulants (0, 1, 0, 0, ...)
#' momentsFromCumulants(c(0, 1, 0, 0, 0, 0))
"_PACKAGE"

#' @useDynLib Quorvane, .registration = TRUE
#' @importFrom Rcpp sourceCpp
NULL

.onLoad <- function(libname, pkgname) {
  .Call(`_Quorvane_keepCliReady`, cli_ready)
  # QUORVANE_KERNEL asks the compiled code, when it is loaded, for one
  # instruction set of its kernels; a set this processor lacks is not run.
  requested <- Sys.getenv("QUORVANE_KERNEL")
  if (nzchar(requested) && !identical(requested, kernel_path())) {
    warning(sprintf(
      "QUORVANE_KERNEL asks for the \"%s\" kernels, which this build or processor does not have; the \"%s\" kernels run instead",
      requested, kernel_path()
    ), call. = FALSE)
  }
}

# The compiled code lets go of what .onLoad() gave it, and the library goes
# (its worker threads and kept memory first), so that an unloaded namespace
# leaves nothing behind.
.onUnload <- function(libpath) {
  .Call(`_Quorvane_letCliReadyGo`)
  library.dynam.unload("Quorvane", libpath)
}
