# A long single matrix on several threads against the reference row by row.
source("helpers/skips.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
if (!has_gmp()) exit_file("gmp is not installed")

# a long single matrix has the bits of one thread on any number
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
  # The panels of columns wait on each other row by row: lengths on and
  # around the width of a panel (16 or 32 lanes), zeros of both signs,
  # infinities and NaN on the way, and each result against the row-by-row
  # reference.
  set.seed(31)
  for (n in c(384, 415, 416, 417, 700)) {
    x <- rnorm(n)
    x[sample(n, 6)] <- c(0, -0, Inf, -Inf, NaN, 1e300)
    one <- with_threads(1, bellPolynomials(x))
    expect_same_bits(one, reference_bell_by_rows(x), info = sprintf("n = %d, one thread", n))
    for (threads in c(2, 3, 4, 7)) {
      expect_same_bits(with_threads(threads, bellPolynomials(x)), one, info = sprintf("n = %d, %d threads", n, threads))
    }
  }
  # and on the log scale, whose panels start at 200 elements: the leading
  # block is the matrix of the leading elements, there summed row by row
  rows <- function(L, m) {
    B <- bellPolynomials(structure(L[seq_len(m)], sign = attr(L, "sign")[seq_len(m)]), log = TRUE)
    c(B, attr(B, "sign"))
  }
  for (n in c(200, 231, 232, 233, 520)) {
    L <- toLogScale(rnorm(n) * 10^runif(n, -100, 100))
    one <- with_threads(1, bellPolynomials(L, log = TRUE))
    expect_same_bits(c(one[1:200, 1:200], attr(one, "sign")[1:200, 1:200]), rows(L, 199),
      info = sprintf("log scale, n = %d, in panels and by rows", n))
    for (threads in c(2, 4, 7)) {
      expect_same_bits(with_threads(threads, bellPolynomials(L, log = TRUE)), one,
        info = sprintf("log scale, n = %d, %d threads", n, threads))
    }
  }
})
