# The correct mode's stages on several threads.
source("helpers/skips.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
source("helpers/exact.R", local = TRUE)
if (!has_mpfr()) exit_file("built without GNU MPFR")

# the correct mode's stages on the threads give the bits of one
local({
  # Signed inputs whose entries cancel by more than the double-double stage
  # can tell: a third of the entries go to the multi-precision stage, whose
  # columns run on the threads.
  set.seed(1)
  y <- rnorm(582)[-(1:282)][1:200]
  one <- with_threads(1, bellPolynomials(y, accuracy = "correct"))
  for (threads in c(2, 4)) {
    expect_same_bits(with_threads(threads, bellPolynomials(y, accuracy = "correct")), one,
      info = paste(threads, "threads"))
  }
  # From 256 elements the double-double stage runs in panels on the threads
  # too: entries it settles, and the list it leaves, the same on any number.
  y2 <- c(y, rnorm(100))
  one2 <- with_threads(1, bellPolynomials(y2, accuracy = "correct"))
  for (threads in c(3, 7)) {
    expect_same_bits(with_threads(threads, bellPolynomials(y2, accuracy = "correct")), one2,
      info = paste("n = 300,", threads, "threads"))
  }
  if (skip_rest_unless(has_gmp(), "gmp is not installed")) return()
  at <- rbind(c(200, 2), c(149, 59), c(200, 150))
  expect_same_bits(one[at + 1], exact_entries(y, at))
  at <- rbind(c(300, 3), c(300, 150), c(290, 200))
  expect_same_bits(one2[at + 1], exact_entries(y2, at))
})
