# Complete and ordinary Bell polynomials in doubles and on the log scale,
# the ordinary ones against exact rationals too.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/exact.R", local = TRUE)

# completeBell() is momentsFromCumulants() with Y_0, in every mode
local({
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

# ordinaryBell() gives the powers of the series, in doubles and on the log scale
local({
  # (t + t^2)^k: entry [i, k] is C(k, i - k)
  O <- ordinaryBell(c(1, 1, 0, 0, 0, 0))
  expect_identical(unname(O), outer(0:6, 0:6, function(i, k) choose(k, i - k)))
  expect_identical(dimnames(O), list(as.character(0:6), as.character(0:6)))
  # against exact rationals, to a few units of the last place
  if (skip_rest_unless(has_gmp(), "gmp is not installed")) return()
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
