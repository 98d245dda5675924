# The correctly rounded sums of every function that sums the partial
# polynomials, against exact rationals.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/exact.R", local = TRUE)
if (!has_mpfr()) exit_file("built without GNU MPFR")

# Inputs where the sums cancel: both signs, and the compositions of series
# that invert each other.
set.seed(11)
cancelling <- list(
  alternating = (-1)^(1:14) * round(runif(14) * 2^20) / 2^12,
  normal = round(rnorm(12) * 2^30) / 2^28,
  wide = c(2^-600, -3 * 2^400, 5, -2^-900, 7, 1 / 3, -2^200, 9)
)

# correct sums are the nearest doubles to the exact ones
local({
  if (skip_rest_unless(has_gmp(), "gmp is not installed")) return()
  for (name in names(cancelling)) {
    x <- cancelling[[name]]
    n <- length(x)
    rows <- exact_partial(x)
    Y <- vapply(rows, function(row) nearest_of_rational(Reduce(`+`, row)), 0)
    expect_identical(unname(completeBell(x, accuracy = "correct")), Y, info = name)
    expect_identical(momentsFromCumulants(x, accuracy = "cor"), Y[-1], info = name)
    # cumulants: sum_k (-1)^(k-1) (k-1)! B_{i,k}(m)
    kappa <- vapply(rows[-1], function(row) {
      nearest_of_rational(Reduce(`+`, lapply(seq_along(row)[-1], function(k) {
        (-1)^(k - 2) * gmp::factorialZ(k - 2) * row[[k]]
      })))
    }, 0)
    expect_identical(cumulantsFromMoments(x, accuracy = "correct"), kappa, info = name)
    # Faa di Bruno with an outer series of both signs
    F <- c(1, -x)
    H <- vapply(rows, function(row) {
      nearest_of_rational(Reduce(`+`, lapply(seq_along(row), function(k) gmp::as.bigq(F[k]) * row[[k]])))
    }, 0)
    expect_identical(as.vector(faaDiBruno(F, x, accuracy = "correct")), H, info = name)
    expect_identical(ordinaryBell(x, accuracy = "correct"), `dimnames<-`(exact_powers(x),
      list(0:n, 0:n)), info = name)
  }
  # exp(log(1 + t)) = 1 + t, with derivatives of log(1 + t) that are
  # doubles exactly (0!, ..., 22!): the recurrence leaves errors of 1e5
  # on the zeros
  G <- (-1)^(0:22) * cumprod(c(1, 1:22))
  expect_gt(max(abs(faaDiBruno(rep(1, 24), G)[-(1:2)])), 1)
  expect_identical(as.vector(faaDiBruno(rep(1, 24), G, accuracy = "correct")), c(1, 1, rep(0, 22)))
})

# correct sums: one G for many F, slices of bellArray(), and non-finite arguments
local({
  X <- cbind(c(1, -2, 3, 0.5), c(0.1, 0.2, 0.3, 0.4))
  A <- bellArray(X, accuracy = "correct")
  for (p in 1:2) expect_identical(A[, , p], bellPolynomials(X[, p], accuracy = "correct"))
  F <- cbind(c(1, 2, 3, 4, 5), c(-1, 1, -1, 1, -1))
  both <- faaDiBruno(F, X[, 1], accuracy = "correct")
  for (p in 1:2) expect_identical(both[, p], as.vector(faaDiBruno(F[, p], X[, 1], accuracy = "correct")))
  # an entry whose arguments reach an infinity or NA has no exact value
  expect_identical(unname(completeBell(c(1, Inf, 3), accuracy = "correct")), c(1, 1, NaN, NaN))
  expect_identical(as.vector(faaDiBruno(c(1, 1, NA, 1), c(1, 2, 3), accuracy = "correct")), c(1, 1, NA, NA))
  O <- ordinaryBell(c(1, NA, 3), accuracy = "correct")
  expect_identical(is.na(O), is.na(ordinaryBell(c(1, NA, 3))))
  expect_error(completeBell(1:3, accuracy = "correct", log = TRUE), "cannot be combined with log = TRUE",
    class = "quorvane_value_error")
})
