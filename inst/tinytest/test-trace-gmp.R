source("helpers/skips.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
source("helpers/trace.R", local = TRUE)
if (!has_gmp()) exit_file("gmp is not installed")

# the trace of 101 elements prints every exact coefficient, past 64 bits
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
  traced <- trace_of(rep(1, 101))
  expect_length(traced$lines, 353702)
  expect_identical(traced$lines, reference_trace(rep(1, 101)))
  # C(100, 50) itself, far beyond 64 bits, in the term for i = 101, k = 1, j = 50
  expect_true("100891344545564193334812497256 1 1" %in% traced$lines)
})
