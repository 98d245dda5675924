# The computation without the trace is arranged for speed; it must give the
# bits of the traced computation, which follows the recurrence literally.
source("helpers/skips.R", local = TRUE)
source("helpers/reference.R", local = TRUE)

traced <- function(x) {
  sink(nullfile())
  on.exit(sink())
  bellPolynomials(x, 1L)
}

# the fast computation gives the bits of the traced one, special values anywhere
local({
  specials <- list(inf = Inf, minus_inf = -Inf, nan = NaN, na = NA_real_, zero = 0, minus_zero = -0,
    subnormal = 5e-324, minus_subnormal = -4e-320, huge = 1.7e308, minus_huge = -1.7e308)
  set.seed(4)
  checked <- 0
  for (n in c(1, 2, 3, 4, 7, 16, 33)) {
    base <- rnorm(n)
    with_zeros <- base
    with_zeros[seq_len(n) %% 3 == 2] <- 0
    for (name in names(specials)) {
      positions <- unique(c(1, n, (n + 1) %/% 2))
      for (at in positions) {
        for (x in list(base, with_zeros)) {
          x[at] <- specials[[name]]
          fast <- bellPolynomials(x)
          expect_same_bits(fast, traced(x), info = sprintf("%s at %d of %d", name, at, n))
          checked <- checked + 1
        }
      }
    }
  }
  # runs of special values, and all of them at once, where NA meets NaN
  for (x in list(rep(c(Inf, 0), 10), rep(c(-0, 5e-324, -Inf), 7), c(rnorm(60), NaN, 0, Inf))) {
    expect_same_bits_as_traced(bellPolynomials(x), traced(x))
  }
  expect_same_bits_as_traced(bellPolynomials(unlist(specials)), traced(unlist(specials)))
})

# where NA meets NaN, both computations keep the same one (on x86-64)
local({
  set.seed(6)
  for (case in 1:300) {
    n <- sample(2:12, 1)
    x <- rnorm(n)
    x[sample(n, 2)] <- c(NA, NaN)
    expect_same_bits_as_traced(bellPolynomials(x), traced(x), info = paste(format(x), collapse = " "))
  }
})

# the fast computation gives the bits of the reference at every length up to 101
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
  set.seed(5)
  for (n in 0:101) {
    if (n > 57 && !requireNamespace("gmp", quietly = TRUE)) break
    x <- rnorm(n) * 10^runif(n, -5, 5)
    expect_same_bits(bellPolynomials(x), reference_bell(x), info = paste("n =", n))
  }
})
