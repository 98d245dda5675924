# Inputs past 101 elements take every coefficient from exact multi-word
# integers: rows 101 to 1029 of Pascal's triangle, up to 1024 bits.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
if (!has_gmp()) exit_file("gmp is not installed")

# long inputs give the bits of the reference
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
  set.seed(102)
  inputs <- list(
    normal_102 = rnorm(102),
    wide_150 = rnorm(150) * 10^runif(150, -2, 2),
    specials_130 = c(rnorm(126), 0, -0, 5e-324, -1)[sample(130)],
    positive_200 = runif(200, 0, 0.01)
  )
  for (name in names(inputs)) {
    x <- inputs[[name]]
    expect_same_bits(bellPolynomials(x), reference_bell(x), info = name)
  }
})

# closed forms hold at the longest input
local({
  n <- 1030
  # x = (a, 0, 0, ...): B[i, i] = a^i, every other entry of the lower triangle 0
  a <- 1.5
  B <- bellPolynomials(c(a, rep(0, n - 1)))
  powers <- Reduce(`*`, rep(a, n), accumulate = TRUE) # cumprod() may keep extra precision
  expect_identical(diag(B), c(1, powers))
  B[cbind(1:(n + 1), 1:(n + 1))] <- 0
  expect_true(all(B == 0))

  # x = 1: Stirling numbers of the second kind; x = (1, 2, 3, ...):
  # B[n, k] = choose(n, k) k^(n - k), at n = 1000, where every coef * x[j]
  # is finite (at n = 1030 some overflow, and multiplied by a zero they give
  # NaN).  Exact values from big integers; where they pass the largest double
  # the result is Inf.
  stirling <- gmp::as.bigz(c(1, rep(0, n)))
  for (i in seq_len(n)) {
    k <- seq_len(i)
    stirling[k + 1] <- gmp::as.bigz(k) * stirling[k + 1] + stirling[k]
    stirling[1] <- 0
  }
  m <- 1000
  idempotent <- gmp::chooseZ(m, 1:m) * gmp::as.bigz(1:m)^(m - 1:m)
  cases <- list(
    stirling = list(x = rep(1, n), exact = stirling[-1]),
    idempotent = list(x = 1:m, exact = idempotent)
  )
  for (name in names(cases)) {
    x <- cases[[name]]$x
    exact <- cases[[name]]$exact
    computed <- bellPolynomials(x)[length(x) + 1, -1]
    finite <- exact < gmp::as.bigz(2)^1024
    expect_true(all(computed[!finite] == Inf), info = name)
    relative <- abs(gmp::as.bigq(computed[finite]) - exact[finite]) / exact[finite]
    expect_lt(max(as.double(relative)), 1e-12, info = name)
  }
})

# the trace prints coefficients past 128 bits exactly
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
  x <- c(1, -0.5, 2)[1 + seq_len(131) %% 3]
  file <- tempfile()
  on.exit(unlink(file))
  sink(file)
  result <- tryCatch(bellPolynomials(x, TRUE), finally = sink())
  lines <- readLines(file)
  expect_identical(lines, reference_trace(x))
  expect_same_bits(result, bellPolynomials(x))
  # C(130, 65), 129 bits, in the terms for i = 131 and j = 65
  expect_true(any(startsWith(lines, paste0(gmp::chooseZ(130, 65), " "))))
})
