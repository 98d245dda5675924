# The partial polynomials where their coefficients or values pass what
# doubles hold exactly, against exact integers (gmp).
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
if (!has_gmp()) exit_file("gmp is not installed")

# coefficients past the 64-bit range are exact, for the longest inputs
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
  set.seed(68)
  for (n in c(68, 85, 101)) {
    x <- rnorm(n)
    expect_same_bits(bellPolynomials(x), reference_bell(x), info = paste("n =", n))
  }
  expect_same_bits(bellPolynomials(rep(1, 101)), reference_bell(rep(1, 101)))
})

# x = 1 gives Stirling numbers of the second kind, close to exact for n = 101
local({
  n <- 100
  exact <- gmp::as.bigz(rep(0, n + 1))
  exact[1] <- 1 # S(0, 0)
  for (i in seq_len(n)) { # S(i, k) = k S(i-1, k) + S(i-1, k-1), updated in place
    for (k in i:1) exact[k + 1] <- k * exact[k + 1] + exact[k]
    exact[1] <- 0
  }
  computed <- bellPolynomials(rep(1, 101))[n + 1, 1:(n + 1)]
  expect_true(all(computed >= 0))
  relative <- abs(gmp::as.bigq(computed[-1]) - exact[-1]) / exact[-1]
  expect_lt(max(as.double(relative)), 1e-12)
})

# the help page's accuracy claims hold
local({
  # Stirling numbers of the second kind are exact through n = 23; the first
  # rounded ones are S(24, 8) to S(24, 12).
  stirling <- gmp::as.bigz(c(1, rep(0, 24)))
  for (i in 1:24) {
    k <- seq_len(i)
    stirling[k + 1] <- gmp::as.bigz(k) * stirling[k + 1] + stirling[k]
    stirling[1] <- 0
    computed <- bellPolynomials(rep(1, i))[i + 1, ]
    off <- which(gmp::as.bigz(computed) != stirling[1:(i + 1)]) - 1
    expect_identical(off, if (i < 24) numeric(0) else as.numeric(8:12), info = paste("n =", i))
  }
  # A signed input: the error stays within 20 x 2^-53 x the cancellation
  # ratio, and the entry of the example has about seven correct digits.
  set.seed(9)
  x <- rnorm(100)
  B <- bellPolynomials(x)
  ratio <- bellPolynomials(abs(x))[101, 30] / abs(B[101, 30])
  exact <- 2.6739425682995652e+94 # B[100, 29] at these x, in exact rational arithmetic
  error <- abs(B[101, 30] / exact - 1)
  expect_lt(error, 20 * 2^-53 * ratio)
  expect_gt(-log10(error), 7)
})
