test_that("small inputs give the textbook polynomials", {
  cases <- list(
    list(x = numeric(0), rows = list(1)),
    list(x = 7, rows = list(c(1, 0), c(0, 7))),
    list(x = c(2, 3, 5), rows = list(c(1, 0, 0, 0), c(0, 2, 0, 0), c(0, 3, 4, 0), c(0, 5, 18, 8))),
    list(x = c(2, 3), rows = list(c(1, 0, 0), c(0, 2, 0), c(0, 3, 4))),
    list(x = rep(1, 5), rows = list(c(1, 0, 0, 0, 0, 0), c(0, 1, 0, 0, 0, 0), c(0, 1, 1, 0, 0, 0),
      c(0, 1, 3, 1, 0, 0), c(0, 1, 7, 6, 1, 0), c(0, 1, 15, 25, 10, 1)))
  )
  for (case in cases) {
    expect_identical(bellPolynomials(case$x), do.call(rbind, case$rows), label = deparse(case$x))
  }
  expect_identical(rowSums(bellPolynomials(rep(1, 5))), c(1, 1, 2, 5, 15, 52))
  expect_identical(bellPolynomials(c(1, 2, 6, 24))[5, ], c(0, 24, 36, 12, 1))
})

test_that("an infinity meeting a zero factor gives NaN, as the terms are all formed", {
  B <- bellPolynomials(c(Inf, 1))
  expect_identical(B[2, 2], Inf)
  expect_identical(B[3, 3], Inf)
  expect_true(is.nan(B[3, 2]))
})

test_that("results equal the term-by-term reference bit for bit", {
  set.seed(20261231)
  signed <- function(n) round(rnorm(n) * 10^runif(n, -3, 3), 3)
  inputs <- list(
    integers = c(3, -1, 4, -1, 5, -9, 2, 6),
    signed = signed(12),
    fractions = (1:15) / 7,
    zeros = c(0, 0, 1, 0, 2, 0),
    signed_zeros = c(-0, 1, -0, -2, 0, -0),
    negative_zero_first = c(-0, -0, -0),
    infinities = c(1, Inf, -2, -Inf, 3),
    infinity_first = c(Inf, 2, 3, 4),
    nan = c(1, NaN, 2, 3),
    nan_and_infinity = c(NaN, Inf, 0, 1),
    na = c(2, NA, 3, 4),
    na_last = c(1, 2, 3, NA),
    tiny = c(1e-300, 1e-200, 5e-324, 1e-310),
    huge = c(1e300, 1e200, -1e250, 1e100),
    random_30 = signed(30),
    random_67 = signed(67)
  )
  for (name in names(inputs)) {
    x <- inputs[[name]]
    expect_same_bits(bellPolynomials(x), reference_bell(x), label = name)
  }
})

test_that("coefficients past the 64-bit range are exact, for the longest inputs", {
  skip_if_not_installed("gmp")
  set.seed(68)
  for (n in c(68, 85, 101)) {
    x <- rnorm(n)
    expect_same_bits(bellPolynomials(x), reference_bell(x), label = paste("n =", n))
  }
  expect_same_bits(bellPolynomials(rep(1, 101)), reference_bell(rep(1, 101)))
})

test_that("x = 1 gives Stirling numbers of the second kind, close to exact for n = 101", {
  skip_if_not_installed("gmp")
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

test_that("closed forms hold exactly while the numbers fit in doubles", {
  stirling2 <- function(n) {
    S <- matrix(0, n + 1, n + 1)
    S[1, 1] <- 1
    for (i in seq_len(n)) for (k in seq_len(i)) S[i + 1, k + 1] <- k * S[i, k + 1] + S[i, k]
    S
  }
  stirling1 <- function(n) {
    s <- matrix(0, n + 1, n + 1)
    s[1, 1] <- 1
    for (i in seq_len(n)) for (k in seq_len(i)) s[i + 1, k + 1] <- (i - 1) * s[i, k + 1] + s[i, k]
    s
  }
  lower <- function(f, n) {
    m <- outer(0:n, 0:n, function(i, k) ifelse(k <= i & k > 0, f(i, k), 0))
    m[1, 1] <- 1
    m
  }
  n <- 18
  expect_identical(bellPolynomials(rep(1, 22)), stirling2(22))
  expect_identical(bellPolynomials(factorial(0:(n - 1))), stirling1(n))
  expect_identical(bellPolynomials(1:n), lower(function(i, k) choose(i, k) * k^(i - k), n))
  lah <- function(i, k) choose(i - 1, k - 1) * factorial(i) / factorial(k)
  expect_equal(bellPolynomials(factorial(1:n)), lower(lah, n), tolerance = 1e-15)
})

test_that("x is only read and the result carries its dimensions alone", {
  x <- c(0.1, -0, 3, NaN, 1e-310)
  before <- writeBin(x, raw())
  B <- bellPolynomials(x)
  expect_identical(writeBin(x, raw()), before)
  expect_identical(attributes(B), list(dim = c(6L, 6L)))
  expect_identical(attributes(bellPolynomials(numeric(0))), list(dim = c(1L, 1L)))
})

test_that("the call allocates nothing in R but the result", {
  skip_if_not(capabilities("profmem"))
  x <- seq_len(40) / 3
  bellPolynomials(x)
  file <- tempfile()
  on.exit(unlink(file))
  utils::Rprofmem(file, threshold = 0)
  bellPolynomials(x)
  utils::Rprofmem(NULL)
  lines <- readLines(file)
  sizes <- as.numeric(sub(" *:.*", "", lines[grepl("^[0-9]+ *:", lines)]))
  result_bytes <- 41 * 41 * 8
  expect_length(sizes[sizes >= result_bytes], 1)
  expect_lt(max(sizes), result_bytes + 64) # the vector header
  # Besides it, at most the random-number state that Rcpp's scope writes back
  # (626 integers for the default generator).
  expect_true(all(sizes[sizes < result_bytes] <= 626 * 4 + 64))
})

test_that("the help page's accuracy claims hold", {
  skip_if_not_installed("gmp")
  # Stirling numbers of the second kind are exact through n = 23; the first
  # rounded ones are S(24, 8) to S(24, 12).
  stirling <- gmp::as.bigz(c(1, rep(0, 24)))
  for (i in 1:24) {
    k <- seq_len(i)
    stirling[k + 1] <- gmp::as.bigz(k) * stirling[k + 1] + stirling[k]
    stirling[1] <- 0
    computed <- bellPolynomials(rep(1, i))[i + 1, ]
    off <- which(gmp::as.bigz(computed) != stirling[1:(i + 1)]) - 1
    expect_identical(off, if (i < 24) numeric(0) else as.numeric(8:12), label = paste("n =", i))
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
