# accuracy = "correct" against exact rational arithmetic (gmp): every entry
# must be the double nearest to the exact value, ties to even, bit for bit.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/exact.R", local = TRUE)
if (!has_mpfr()) exit_file("built without GNU MPFR")

# The whole matrix, exactly, by the recurrence in rationals.
exact_matrix <- function(x) {
  n <- length(x)
  xq <- gmp::as.bigq(x)
  B <- matrix(list(gmp::as.bigq(0)), n + 1, n + 1)
  B[[1, 1]] <- gmp::as.bigq(1)
  for (i in seq_len(n)) {
    for (k in seq_len(i)) {
      s <- gmp::as.bigq(0)
      for (j in 0:(i - k)) s <- s + gmp::chooseZ(i - 1, j) * xq[j + 1] * B[[i - j, k]]
      B[[i + 1, k + 1]] <- s
    }
  }
  matrix(vapply(B, nearest_of_rational, 0), n + 1)
}

same_bits <- function(a, b) identical(a, b, num.eq = FALSE)

# small inputs: every entry is the nearest double to the exact value
local({
  if (skip_rest_unless(has_gmp(), "gmp is not installed")) return()
  set.seed(20)
  wide <- function(n) rnorm(n) * 2^sample(-100:100, n, replace = TRUE)
  cases <- list(
    "signed normal" = rnorm(12),
    "signed normal, short" = rnorm(5),
    "alternating" = (-1)^(1:12) * runif(12),
    "alternating cumulants" = (-1)^(1:11) * factorial(0:10) / 3,
    "exponents 2^-100 to 2^100" = wide(12),
    "exponents 2^-100 to 2^100, again" = wide(10),
    "integers of both signs, zeros" = sample(-3:3, 12, replace = TRUE),
    "integers, large" = c(2^52 + 1, -2^52, 3, -1, 2^40 + 7, 5, -9, 2^30),
    "near overflow" = c(1e300, -1e300, 3e-300, 2, -3, 1.7e308, 1e-300, -2, 1, 1),
    "subnormal" = c(5e-324, 1e-310, -2.5e-320, 3, 1e-200, -1, 1e-160, 4),
    "tiny and huge" = c(1e-200, 1e300, 1, 1),
    "an exact zero" = c(1e200, 0, 1, 1),
    "huge and tiny" = c(1e200, 1e-200, 1, 1),
    "cancels exactly" = c(1, 1 + 2^-27, -0.75 * (1 + 2^-26), 1),
    # short inputs of moderate range run in the numbers' own magnitudes:
    # near the top of that range, with elements down to 2^-60 (terms far
    # below the others; at n = 40 with x_1 near its least, entries down to
    # 2^-864), and with x_1 = 0 (exact zeros down the diagonal)
    "2^48 to 2^49, both signs" = sample(c(-1, 1), 12, replace = TRUE) * (2^48 + runif(12) * 2^48),
    "small elements among others" = c(rnorm(4), 3 * 2^-59, -2^-60, rnorm(2), 5 * 2^-60, 1, -2^-58, 2^-60),
    "2^-60 but x_1, n = 40" = c(1.5 * 2^-22, sample(c(-1, 1), 39, replace = TRUE) * (1 + runif(39)) * 2^-60),
    "first element zero" = c(0, rnorm(11)),
    # B[4,2] within 2^-103 of a midpoint next to 4, past what the
    # double-double stage can tell: 4 - 2^-52 + 3 * 2^-104 (up to 4),
    # 4 - 2^-52 - 2^-103 (down) and 4 + 2^-51 + 2^-104 (up, past 4)
    "just above the midpoint below 4" = c(1, 1 + 2^-52, (1 - 7 * 2^-52) / 4, 1),
    "just below the midpoint below 4" = c(1 + 2^-52, 1, 0.25 - 2^-53, 1),
    "just above the midpoint above 4" = c(1 + 2^-52, 1, 0.25 + 2^-54, 1)
  )
  compared <- 0
  for (name in names(cases)) {
    x <- cases[[name]]
    got <- bellPolynomials(x, accuracy = "correct")
    expect_true(same_bits(got, exact_matrix(x)), info = name)
    compared <- compared + length(got)
  }
  expect_gt(compared, 1000)
  # the examples of the help page
  expect_equal(bellPolynomials(c(1e-200, 1e300, 1, 1), accuracy = "correct")[5, 4], 6e-100)
  expect_equal(bellPolynomials(c(1e-200, 1e300, 1, 1))[5, 4], 3e-100)
  expect_identical(bellPolynomials(c(1e200, 0, 1, 1), accuracy = "correct")[5, 4], 0)
  expect_true(is.nan(bellPolynomials(c(1e200, 0, 1, 1))[5, 4]))
})

# the default mode can have no correct digit where this mode is exact
local({
  x <- c(1, 1 + 2^-27, -0.75 * (1 + 2^-26), 1)
  # B[4,2] = 4 x1 x3 + 3 x2^2 = 3 * 2^-54 exactly
  expect_identical(bellPolynomials(x)[5, 3], 0)
  expect_identical(bellPolynomials(x, accuracy = "correct")[5, 3], 3 * 2^-54)
})

# non-finite elements give NA or NaN exactly where they are arguments
local({
  cases <- list(
    list(x = c(1, 2, Inf, 4, 5), first = 3, na = NA),
    list(x = c(1, NaN, 3, NA, 5), first = 2, na = 4),
    list(x = c(NA, Inf, 1), first = 1, na = 1),
    list(x = c(2, 3, -Inf), first = 3, na = NA)
  )
  for (case in cases) {
    x <- case$x
    n <- length(x)
    got <- bellPolynomials(x, accuracy = "correct")
    finite_part <- bellPolynomials(replace(x, seq_len(n) >= case$first, 0), accuracy = "correct")
    for (i in 1:n) for (k in 1:i) {
      arguments <- i - k + 1
      v <- got[i + 1, k + 1]
      if (arguments < case$first) {
        expect_identical(v, finite_part[i + 1, k + 1])
      } else if (!is.na(case$na) && arguments >= case$na) {
        expect_true(is.na(v) && !is.nan(v))
      } else {
        expect_true(is.nan(v))
      }
    }
  }
})

# exact zeros are +0, as in the other modes
local({
  positive_zero <- function(v) all(v[v == 0 & !is.na(v)] == 0 & 1 / v[v == 0 & !is.na(v)] > 0)
  results <- list(
    faaDiBruno = faaDiBruno(c(-0, 1), 1, accuracy = "correct"),
    cumulants = cumulantsFromMoments(c(-0, -0), accuracy = "correct"),
    moments = momentsFromCumulants(c(-0, -0, -0), accuracy = "correct"),
    complete = completeBell(c(-0, 1, -0), accuracy = "correct"),
    ordinary = ordinaryBell(c(-0, -0), accuracy = "correct"),
    bell = bellPolynomials(c(-0, -0, 1), accuracy = "correct")
  )
  for (name in names(results)) expect_true(positive_zero(results[[name]]), info = name)
})
