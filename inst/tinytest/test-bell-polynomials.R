source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/reference.R", local = TRUE)

# small inputs give the textbook polynomials
local({
  cases <- list(
    list(x = numeric(0), rows = list(1)),
    list(x = 7, rows = list(c(1, 0), c(0, 7))),
    list(x = c(2, 3, 5), rows = list(c(1, 0, 0, 0), c(0, 2, 0, 0), c(0, 3, 4, 0), c(0, 5, 18, 8))),
    list(x = c(2, 3), rows = list(c(1, 0, 0), c(0, 2, 0), c(0, 3, 4))),
    list(x = rep(1, 5), rows = list(c(1, 0, 0, 0, 0, 0), c(0, 1, 0, 0, 0, 0), c(0, 1, 1, 0, 0, 0),
      c(0, 1, 3, 1, 0, 0), c(0, 1, 7, 6, 1, 0), c(0, 1, 15, 25, 10, 1)))
  )
  for (case in cases) {
    expect_identical(bellPolynomials(case$x), do.call(rbind, case$rows), info = one_line(case$x))
  }
  expect_identical(rowSums(bellPolynomials(rep(1, 5))), c(1, 1, 2, 5, 15, 52))
  expect_identical(bellPolynomials(c(1, 2, 6, 24))[5, ], c(0, 24, 36, 12, 1))
})

# an infinity meeting a zero factor gives NaN, as the terms are all formed
local({
  B <- bellPolynomials(c(Inf, 1))
  expect_identical(B[2, 2], Inf)
  expect_identical(B[3, 3], Inf)
  expect_true(is.nan(B[3, 2]))
})

# results equal the term-by-term reference bit for bit
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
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
    if (skip_rest_unless(reference_possible(length(x)), "gmp is not installed")) break
    expect_same_bits(bellPolynomials(x), reference_bell(x), info = name)
  }
})

# closed forms hold exactly while the numbers fit in doubles
local({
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

# x is only read and the result carries its dimensions alone
local({
  x <- c(0.1, -0, 3, NaN, 1e-310)
  before <- writeBin(x, raw())
  B <- bellPolynomials(x)
  expect_identical(writeBin(x, raw()), before)
  expect_identical(attributes(B), list(dim = c(6L, 6L)))
  expect_identical(attributes(bellPolynomials(numeric(0))), list(dim = c(1L, 1L)))
})

# the call allocates nothing in R but the result
local({
  if (skip_rest_unless(capabilities("profmem"), "R was built without memory profiling")) return()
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
