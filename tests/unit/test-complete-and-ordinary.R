# Complete and ordinary Bell polynomials, and the correctly rounded sums of
# every function that sums the partial polynomials, against exact rationals.

# Exact references by the definitions, in rationals.
exact_complete <- function(x) { # Y_0..Y_n = row sums of the partial polynomials
  B <- exact_partial(x)
  vapply(B, function(row) Reduce(`+`, row), gmp::as.bigq(0), USE.NAMES = FALSE)
}
exact_partial <- function(x) { # rows i = 0..n of B_{i,k}, k = 0..i, as lists
  n <- length(x)
  xq <- gmp::as.bigq(x)
  rows <- list(list(gmp::as.bigq(1)))
  for (i in seq_len(n)) {
    row <- list(gmp::as.bigq(0))
    for (k in seq_len(i)) {
      s <- gmp::as.bigq(0)
      for (j in 0:(i - k)) s <- s + gmp::chooseZ(i - 1, j) * xq[j + 1] * rows[[i - j]][[k]]
      row[[k + 1]] <- s
    }
    rows[[i + 1]] <- row
  }
  rows
}
exact_powers <- function(x) { # [t^i] (x_1 t + ...)^k by multiplying polynomials
  n <- length(x)
  series <- c(gmp::as.bigq(0), gmp::as.bigq(x))
  power <- c(gmp::as.bigq(1), gmp::as.bigq(rep(0, n)))
  O <- matrix(0, n + 1, n + 1)
  for (k in 0:n) {
    O[, k + 1] <- vapply(0:n, function(i) nearest_of_rational(power[i + 1]), 0)
    nxt <- gmp::as.bigq(rep(0, n + 1))
    for (i in seq_len(n)) for (j in seq_len(i)) nxt[i + 1] <- nxt[i + 1] + series[j + 1] * power[i - j + 1]
    power <- nxt
  }
  O
}

# Inputs where the sums cancel: both signs, and the compositions of series
# that invert each other.
set.seed(11)
cancelling <- list(
  alternating = (-1)^(1:14) * round(runif(14) * 2^20) / 2^12,
  normal = round(rnorm(12) * 2^30) / 2^28,
  wide = c(2^-600, -3 * 2^400, 5, -2^-900, 7, 1 / 3, -2^200, 9)
)

test_that("completeBell() is momentsFromCumulants() with Y_0, in every mode", {
  set.seed(2)
  x <- rnorm(20)
  expect_identical(completeBell(x), c("0" = 1, setNames(momentsFromCumulants(x), 1:20)))
  L <- completeBell(toLogScale(x), log = TRUE)
  m <- momentsFromCumulants(toLogScale(x), log = TRUE)
  expect_identical(unname(as.vector(L)), c(0, as.vector(m)))
  expect_identical(unname(attr(L, "sign")), c(1, attr(m, "sign")))
  expect_identical(completeBell(numeric(0)), c("0" = 1))
  expect_identical(unname(completeBell(rep(1, 10))), unname(bellNumbers(10)))
})

test_that("correct sums are the nearest doubles to the exact ones", {
  skip_without_mpfr()
  skip_if_not_installed("gmp")
  for (name in names(cancelling)) {
    x <- cancelling[[name]]
    n <- length(x)
    rows <- exact_partial(x)
    Y <- vapply(rows, function(row) nearest_of_rational(Reduce(`+`, row)), 0)
    expect_identical(unname(completeBell(x, accuracy = "correct")), Y, label = name)
    expect_identical(momentsFromCumulants(x, accuracy = "cor"), Y[-1], label = name)
    # cumulants: sum_k (-1)^(k-1) (k-1)! B_{i,k}(m)
    kappa <- vapply(rows[-1], function(row) {
      nearest_of_rational(Reduce(`+`, lapply(seq_along(row)[-1], function(k) {
        (-1)^(k - 2) * gmp::factorialZ(k - 2) * row[[k]]
      })))
    }, 0)
    expect_identical(cumulantsFromMoments(x, accuracy = "correct"), kappa, label = name)
    # Faa di Bruno with an outer series of both signs
    F <- c(1, -x)
    H <- vapply(rows, function(row) {
      nearest_of_rational(Reduce(`+`, lapply(seq_along(row), function(k) gmp::as.bigq(F[k]) * row[[k]])))
    }, 0)
    expect_identical(as.vector(faaDiBruno(F, x, accuracy = "correct")), H, label = name)
    expect_identical(ordinaryBell(x, accuracy = "correct"), `dimnames<-`(exact_powers(x),
      list(0:n, 0:n)), label = name)
  }
  # exp(log(1 + t)) = 1 + t, with derivatives of log(1 + t) that are
  # doubles exactly (0!, ..., 22!): the recurrence leaves errors of 1e5
  # on the zeros
  G <- (-1)^(0:22) * cumprod(c(1, 1:22))
  expect_gt(max(abs(faaDiBruno(rep(1, 24), G)[-(1:2)])), 1)
  expect_identical(as.vector(faaDiBruno(rep(1, 24), G, accuracy = "correct")), c(1, 1, rep(0, 22)))
})

test_that("correct sums: one G for many F, slices of bellArray(), and non-finite arguments", {
  skip_without_mpfr()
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

test_that("ordinaryBell() gives the powers of the series, in doubles and on the log scale", {
  # (t + t^2)^k: entry [i, k] is C(k, i - k)
  O <- ordinaryBell(c(1, 1, 0, 0, 0, 0))
  expect_identical(unname(O), outer(0:6, 0:6, function(i, k) choose(k, i - k)))
  expect_identical(dimnames(O), list(as.character(0:6), as.character(0:6)))
  # against exact rationals, to a few units of the last place
  skip_if_not_installed("gmp")
  set.seed(5)
  x <- runif(12) * 2 - 0.5
  exact <- exact_powers(x)
  close <- abs(exact) > 1e-300
  expect_lt(max(abs(ordinaryBell(x)[close] - exact[close]) / abs(exact[close])), 1e-13)
  L <- ordinaryBell(toLogScale(x), log = TRUE)
  expect_lt(max(abs(fromLogScale(L)[close] - exact[close]) / abs(exact[close])), 1e-13)
  # past the doubles: (2^600 t)^k
  L <- ordinaryBell(structure(c(600 * log(2), -Inf, -Inf), sign = c(1, 0, 0)), log = TRUE)
  expect_equal(unname(diag(L)), 600 * log(2) * 0:3)
})
