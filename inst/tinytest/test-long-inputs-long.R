# The longest inputs against the reference row by row: seconds of R's
# arithmetic for each.
source("helpers/skips.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (!has_gmp()) exit_file("gmp is not installed")

# the lengths of six-row blocks and the longest input give the bits of the reference
local({
  # Seconds of R's arithmetic: where it is emulated, the grid of
  # tools/platforms.sh compares the bits with x86-64's instead.
  if (skip_rest_unless(R.version$arch == "x86_64", "the reference at 1030 elements is checked on x86-64")) return()
  if (skip_rest_unless(binary64(), not_binary64)) return()
  # Rows a multiple of 4096 bytes apart (n = 511, 1023) take blocks of six
  # rows in the row kernels; 1030 is the longest input.
  set.seed(511)
  for (n in c(511, 1023, 1030)) {
    x <- rnorm(n) * 10^runif(n, -1, 1) / 4
    expect_same_bits(bellPolynomials(x), reference_bell_by_rows(x), info = paste("n =", n))
  }
})
