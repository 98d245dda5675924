# accuracy = "correct" against exact rational arithmetic (gmp): every entry
# must be the double nearest to the exact value, ties to even, bit for bit.

# The whole matrix, exactly, by the recurrence in rationals.
exact_matrix <- function(x) {
  n <- length(x)
  xq <- gmp::as.bigq(x)
  B <- matrix(list(gmp::as.bigq(0)), n + 1, n + 1)
  B[[1, 1]] <- gmp::as.bigq(1)
  for (i in seq_len(n)) {
    for (k in seq_len(i)) {
      s <- gmp::as.bigq(0)
      for (j in 0:(i - k)) s <- s + gmp::chooseZ(i - 1, j) * xq[j + 1] * B[[i - j, k]]
      B[[i + 1, k + 1]] <- s
    }
  }
  matrix(vapply(B, nearest_of_rational, 0), n + 1)
}

same_bits <- function(a, b) identical(a, b, num.eq = FALSE)

test_that("small inputs: every entry is the nearest double to the exact value", {
  skip_without_mpfr()
  skip_if_not_installed("gmp")
  set.seed(20)
  wide <- function(n) rnorm(n) * 2^sample(-100:100, n, replace = TRUE)
  cases <- list(
    "signed normal" = rnorm(12),
    "signed normal, short" = rnorm(5),
    "alternating" = (-1)^(1:12) * runif(12),
    "alternating cumulants" = (-1)^(1:11) * factorial(0:10) / 3,
    "exponents 2^-100 to 2^100" = wide(12),
    "exponents 2^-100 to 2^100, again" = wide(10),
    "integers of both signs, zeros" = sample(-3:3, 12, replace = TRUE),
    "integers, large" = c(2^52 + 1, -2^52, 3, -1, 2^40 + 7, 5, -9, 2^30),
    "near overflow" = c(1e300, -1e300, 3e-300, 2, -3, 1.7e308, 1e-300, -2, 1, 1),
    "subnormal" = c(5e-324, 1e-310, -2.5e-320, 3, 1e-200, -1, 1e-160, 4),
    "tiny and huge" = c(1e-200, 1e300, 1, 1),
    "an exact zero" = c(1e200, 0, 1, 1),
    "huge and tiny" = c(1e200, 1e-200, 1, 1),
    "cancels exactly" = c(1, 1 + 2^-27, -0.75 * (1 + 2^-26), 1),
    # short inputs of moderate range run in the numbers' own magnitudes:
    # near the top of that range, with elements down to 2^-60 (terms far
    # below the others; at n = 40 with x_1 near its least, entries down to
    # 2^-864), and with x_1 = 0 (exact zeros down the diagonal)
    "2^48 to 2^49, both signs" = sample(c(-1, 1), 12, replace = TRUE) * (2^48 + runif(12) * 2^48),
    "small elements among others" = c(rnorm(4), 3 * 2^-59, -2^-60, rnorm(2), 5 * 2^-60, 1, -2^-58, 2^-60),
    "2^-60 but x_1, n = 40" = c(1.5 * 2^-22, sample(c(-1, 1), 39, replace = TRUE) * (1 + runif(39)) * 2^-60),
    "first element zero" = c(0, rnorm(11)),
    # B[4,2] within 2^-103 of a midpoint next to 4, past what the
    # double-double stage can tell: 4 - 2^-52 + 3 * 2^-104 (up to 4),
    # 4 - 2^-52 - 2^-103 (down) and 4 + 2^-51 + 2^-104 (up, past 4)
    "just above the midpoint below 4" = c(1, 1 + 2^-52, (1 - 7 * 2^-52) / 4, 1),
    "just below the midpoint below 4" = c(1 + 2^-52, 1, 0.25 - 2^-53, 1),
    "just above the midpoint above 4" = c(1 + 2^-52, 1, 0.25 + 2^-54, 1)
  )
  compared <- 0
  for (name in names(cases)) {
    x <- cases[[name]]
    got <- bellPolynomials(x, accuracy = "correct")
    expect_true(same_bits(got, exact_matrix(x)), label = name)
    compared <- compared + length(got)
  }
  expect_gt(compared, 1000)
  # the examples of the help page
  expect_equal(bellPolynomials(c(1e-200, 1e300, 1, 1), accuracy = "correct")[5, 4], 6e-100)
  expect_equal(bellPolynomials(c(1e-200, 1e300, 1, 1))[5, 4], 3e-100)
  expect_identical(bellPolynomials(c(1e200, 0, 1, 1), accuracy = "correct")[5, 4], 0)
  expect_true(is.nan(bellPolynomials(c(1e200, 0, 1, 1))[5, 4]))
})

test_that("the default mode can have no correct digit where this mode is exact", {
  skip_without_mpfr()
  x <- c(1, 1 + 2^-27, -0.75 * (1 + 2^-26), 1)
  # B[4,2] = 4 x1 x3 + 3 x2^2 = 3 * 2^-54 exactly
  expect_identical(bellPolynomials(x)[5, 3], 0)
  expect_identical(bellPolynomials(x, accuracy = "correct")[5, 3], 3 * 2^-54)
})

test_that("long inputs: chosen entries are the nearest doubles to their exact values", {
  skip_without_mpfr()
  skip_if_not_installed("gmp")
  skip_on_cran()
  set.seed(21)
  cases <- list(
    list(x = rnorm(101), at = rbind(c(101, 30), c(101, 2), c(100, 97), c(60, 20))),
    list(x = (-1)^(1:300) * runif(300), at = rbind(c(300, 3), c(300, 296), c(120, 60))),
    list(x = rnorm(300), at = rbind(c(300, 2), c(299, 295), c(90, 30)))
  )
  for (case in cases) {
    got <- bellPolynomials(case$x, accuracy = "correct")[case$at + 1]
    expect_true(same_bits(got, exact_entries(case$x, case$at)), label = paste("n =", length(case$x)))
  }
})

test_that("x = 1 gives the Stirling numbers of the second kind, each the nearest double, to row 1030", {
  skip_without_mpfr()
  skip_if_not_installed("gmp")
  skip_on_cran()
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

test_that("the multi-precision passes of the package's own give MPFR's bits", {
  skip_without_mpfr()
  skip_on_cran()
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

test_that("entries past the range of doubles on the way are rounded correctly", {
  skip_without_mpfr()
  skip_if_not_installed("gmp")
  skip_on_cran()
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

test_that("non-finite elements give NA or NaN exactly where they are arguments", {
  skip_without_mpfr()
  cases <- list(
    list(x = c(1, 2, Inf, 4, 5), first = 3, na = NA),
    list(x = c(1, NaN, 3, NA, 5), first = 2, na = 4),
    list(x = c(NA, Inf, 1), first = 1, na = 1),
    list(x = c(2, 3, -Inf), first = 3, na = NA)
  )
  for (case in cases) {
    x <- case$x
    n <- length(x)
    got <- bellPolynomials(x, accuracy = "correct")
    finite_part <- bellPolynomials(replace(x, seq_len(n) >= case$first, 0), accuracy = "correct")
    for (i in 1:n) for (k in 1:i) {
      arguments <- i - k + 1
      v <- got[i + 1, k + 1]
      if (arguments < case$first) {
        expect_identical(v, finite_part[i + 1, k + 1])
      } else if (!is.na(case$na) && arguments >= case$na) {
        expect_true(is.na(v) && !is.nan(v))
      } else {
        expect_true(is.nan(v))
      }
    }
  }
})

test_that("the mode refuses the trace and says when it is missing", {
  expect_error(bellPolynomials(1:3, verbose = TRUE, accuracy = "correct"),
    "cannot be combined with accuracy = \"correct\"", fixed = TRUE)
  expect_error(bellPolynomials(1:3, accuracy = "exact"), "accuracy must be \"recurrence\" or \"correct\"", class = "quorvane_value_error")
  if (has_mpfr()) {
    expect_identical(bellPolynomials(1:3, verbose = FALSE, accuracy = "correct"), bellPolynomials(1:3))
    expect_identical(bellPolynomials(integer(0), accuracy = "correct"), matrix(1, 1, 1))
    expect_error(bellPolynomials(rep(1, 1031), accuracy = "correct"), "at most 1030")
  } else {
    expect_error(bellPolynomials(1:3, accuracy = "correct"),
      "accuracy = \"correct\" needs the GNU MPFR library, which this installation of Quorvane was built without",
      fixed = TRUE, class = "quorvane_unavailable_error")
  }
})

test_that("exact zeros are +0, as in the other modes", {
  skip_without_mpfr()
  positive_zero <- function(v) all(v[v == 0 & !is.na(v)] == 0 & 1 / v[v == 0 & !is.na(v)] > 0)
  results <- list(
    faaDiBruno = faaDiBruno(c(-0, 1), 1, accuracy = "correct"),
    cumulants = cumulantsFromMoments(c(-0, -0), accuracy = "correct"),
    moments = momentsFromCumulants(c(-0, -0, -0), accuracy = "correct"),
    complete = completeBell(c(-0, 1, -0), accuracy = "correct"),
    ordinary = ordinaryBell(c(-0, -0), accuracy = "correct"),
    bell = bellPolynomials(c(-0, -0, 1), accuracy = "correct")
  )
  for (name in names(results)) expect_true(positive_zero(results[[name]]), label = name)
})
