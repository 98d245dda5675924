source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
source("helpers/trace.R", local = TRUE)

# the trace of x = (2, 3) is the eight lines of its four terms
local({
  file <- tempfile()
  on.exit(unlink(file))
  sink(file)
  result <- bellPolynomials(c(2, 3), verbose = 1L)
  sink()
  expect_identical(
    readChar(file, 1000, useBytes = TRUE),
    "1 1 1 2\n1 2 1\n2 1 1 0\n1 2 0\n2 1 2 3\n1 3 1\n2 2 1 4\n1 2 2\n"
  )
  expect_identical(result, bellPolynomials(c(2, 3)))
})

# the trace matches the reference line for line
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
  set.seed(3)
  inputs <- list(
    mixed = c(0.5, -2, 1234567, 1e-7, -0, 3),
    specials = c(Inf, 0, -Inf, NaN, 2),
    na = c(1, NA, 2),
    random = rnorm(12) * 10^runif(12, -8, 8)
  )
  for (name in names(inputs)) {
    expect_identical(trace_of(inputs[[name]])$lines, reference_trace(inputs[[name]]), info = name)
  }
})

# only a switch above zero prints, and the result never changes
local({
  x <- c(1.5, -2, 0.25, 3)
  quiet <- bellPolynomials(x)
  for (verbose in list(0L, 0, 0.5, -1L, NA, NA_real_, FALSE)) {
    expect_quiet(bellPolynomials(x, verbose))
  }
  for (verbose in list(1L, TRUE, 2.7, .Machine$integer.max)) {
    traced <- trace_of(x, verbose)
    expect_length(traced$lines, 2 * 4 * 5 * 6 / 6)
    expect_same_bits(traced$result, quiet)
  }
  expect_quiet(bellPolynomials(numeric(0), 1L))
  expect_identical(trace_of(numeric(0))$result, matrix(1, 1, 1))
})
