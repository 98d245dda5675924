# Stirling, Lah and Bell numbers far past the doubles, on the log scale,
# against the logarithms of exact integers (gmp).
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
if (!has_gmp()) exit_file("gmp is not installed")

# |a - b| in units of 2^-53 times the size of the logarithms' own rounding
log_error <- function(L, exact_log) abs(L - exact_log) / (2^-53 * pmax(1, abs(exact_log)))

# Stirling, Lah and Bell numbers past the doubles have logarithms within their bound
local({
  # Bell numbers of every order to 1030, from the moments' recurrence on
  # the log scale (every cumulant 1), against the exact integers
  bell <- completeBell(rep(0, 1030), log = TRUE)
  exact_bell <- log(bellNumbers(1030, exact = TRUE))
  expect_true(all(is.finite(bell)))
  expect_lt(max(log_error(unname(bell), exact_bell) / pmax(1, 0:1030)), 16)
  n <- 400 # S(n, k) leaves the doubles near n = 220
  L <- bellPolynomials(rep(0, n), log = TRUE) # every x_j = exp(0) = 1
  row <- gmp::as.bigz(c(1, rep(0, n))) # S(i, 0..n), from i = 0
  for (i in seq_len(n)) row <- c(gmp::as.bigz(0), row[-(n + 1)]) + row * gmp::as.bigz(0:n)
  exact <- sapply(1:n, function(k) log(row[k + 1]))
  expect_true(all(is.finite(L[n + 1, 2:(n + 1)])))
  expect_lt(max(log_error(L[n + 1, 2:(n + 1)], exact)), 16 * n)
  expect_identical(attr(L, "sign")[n + 1, ], c(0, rep(1, n)))
  # Lah numbers, x_j = j!: L(n, k) = C(n - 1, k - 1) n! / k!
  L <- bellPolynomials(lfactorial(1:n), log = TRUE)
  exact <- sapply(1:n, function(k) log(gmp::chooseZ(n - 1, k - 1) * (gmp::factorialZ(n) %/% gmp::factorialZ(k))))
  expect_lt(max(log_error(L[n + 1, 2:(n + 1)], exact)), 16 * n + 2 * n) # and the rounding of lfactorial
})
