# accuracy = "correct" on the longest inputs, against exact rational
# arithmetic (gmp) and against MPFR alone: seconds each.
source("helpers/skips.R", local = TRUE)
source("helpers/exact.R", local = TRUE)
source("helpers/native.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (!has_mpfr()) exit_file("built without GNU MPFR")

same_bits <- function(a, b) identical(a, b, num.eq = FALSE)

# long inputs: chosen entries are the nearest doubles to their exact values
local({
  if (skip_rest_unless(has_gmp(), "gmp is not installed")) return()
  set.seed(21)
  cases <- list(
    list(x = rnorm(101), at = rbind(c(101, 30), c(101, 2), c(100, 97), c(60, 20))),
    list(x = (-1)^(1:300) * runif(300), at = rbind(c(300, 3), c(300, 296), c(120, 60))),
    list(x = rnorm(300), at = rbind(c(300, 2), c(299, 295), c(90, 30)))
  )
  for (case in cases) {
    got <- bellPolynomials(case$x, accuracy = "correct")[case$at + 1]
    expect_true(same_bits(got, exact_entries(case$x, case$at)), info = paste("n =", length(case$x)))
  }
})

# x = 1 gives the Stirling numbers of the second kind, each the nearest double, to row 1030
local({
  if (skip_rest_unless(has_gmp(), "gmp is not installed")) return()
  # The double-double stage weighs by binomial coefficients that no longer
  # fit its pairs past row 104 and that it scales past row 900; row 1030
  # needs them to row 1029, and is finite from k = 958 on.
  # S(n, k) = sum_j (-1)^j C(k, j) (k - j)^n / k!, exactly.
  stirling2 <- function(n, k) {
    j <- 0:k
    terms <- gmp::chooseZ(k, j) * gmp::as.bigz(k - j)^n
    gmp::as.bigq(sum(terms[j %% 2 == 0]) - sum(terms[j %% 2 == 1]), gmp::factorialZ(k))
  }
  got <- bellPolynomials(rep(1, 1030), accuracy = "correct")
  at <- rbind(as.matrix(expand.grid(n = 100:300, k = 2:9)), cbind(n = 1030, k = c(1:2, 950:1030)))
  expected <- apply(at, 1, function(e) nearest_of_rational(stirling2(e[[1]], e[[2]])))
  expect_true(same_bits(got[at + 1], expected))
})

# the multi-precision passes of the package's own give MPFR's bits
local({
  # Whole matrices whose entries cancel by tens to hundreds of bits (passes
  # of 192 bits at n = 300, of 192 and 384 at n = 1030), each run in wide
  # numbers, settled by their running error bounds, and, with
  # QUORVANE_PASSES=mpfr, in MPFR alone, settled by a priori bounds.
  results <- function(env) {
    saved <- tempfile(fileext = ".rds")
    on.exit(unlink(saved))
    run_child(c(
      "set.seed(23)",
      "x <- rnorm(300)",
      "set.seed(4)",
      "x <- list(x, rnorm(1030))",
      sprintf("saveRDS(lapply(x, bellPolynomials, accuracy = 'correct'), '%s')", saved)
    ), env = env)
    readRDS(saved)
  }
  own <- results(character(0))
  expect_length(own, 2)
  expect_true(identical(own, results("QUORVANE_PASSES=mpfr"), num.eq = FALSE))
})

# entries past the range of doubles on the way are rounded correctly
local({
  if (skip_rest_unless(has_gmp(), "gmp is not installed")) return()
  # Uniform inputs at n = 300: entries pass 2^990 and 2^1024 on the way,
  # where the double-double stage needs its exponents.  The entries chosen
  # lie near 2^990, just below and just above the largest double, and far
  # past it.
  set.seed(22)
  x <- runif(300)
  log2_B <- bellPolynomials(toLogScale(x), log = TRUE) / log(2)
  first_in <- function(lo, hi) which(log2_B > lo & log2_B < hi, arr.ind = TRUE)[1, ] - 1
  at <- rbind(first_in(990, 1000), first_in(1020, 1023.9), first_in(1024.1, 1030), first_in(1100, 1200))
  got <- bellPolynomials(x, accuracy = "correct")[at + 1]
  expect_true(same_bits(got, exact_entries(x, at)))
  expect_true(is.finite(got[2]) && got[3] == Inf)
  # and the other way: negative inputs near 2^-400, entries near 2^-968,
  # subnormal, and below the subnormals (zeros of the entries' signs)
  tiny <- -x * 2^-400
  log2_B <- bellPolynomials(toLogScale(tiny), log = TRUE) / log(2)
  at <- rbind(first_in(-975, -960), first_in(-1060, -1030), first_in(-1200, -1080), c(8, 4))
  got <- bellPolynomials(tiny, accuracy = "correct")[at + 1]
  expect_true(same_bits(got, exact_entries(tiny, at)))
  expect_identical(1 / got[3:4], c(-Inf, Inf)) # B_{5,3} < 0 < B_{8,4}, both below the doubles
})
