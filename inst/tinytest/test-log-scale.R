# The log scale: arguments and results as log|value| with a "sign", and the
# recurrence on numbers with an exponent of their own.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/reference.R", local = TRUE)

# inside the doubles, the log scale gives the default mode's numbers
local({
  set.seed(7)
  inputs <- list(ones = rep(1, 40), signed = rnorm(30), factorials = factorial(1:25), three = c(2, -3, 0.5))
  for (name in names(inputs)) {
    x <- inputs[[name]]
    B <- bellPolynomials(x)
    L <- bellPolynomials(toLogScale(x), log = TRUE)
    expect_identical(dim(L), dim(B))
    expect_identical(attr(L, "sign")[B != 0], sign(B)[B != 0], info = name)
    # Both err by a few units of n 2^-53 of the sum of the terms' sizes,
    # the polynomial at |x|: relative to it, not to B, where signs cancel.
    size <- bellPolynomials(abs(x))
    big <- size > 1e-300
    relative <- abs(fromLogScale(L)[big] - B[big]) / size[big]
    expect_lt(max(relative), 4 * length(x) * 2^-53, info = name)
  }
  # zeros are exact: -Inf with sign 0, above the diagonal and in column 0
  L <- bellPolynomials(toLogScale(c(2, 3)), log = TRUE)
  expect_identical(as.vector(L), log(c(1, 0, 0, 0, 2, 3, 0, 0, 4)))
  expect_identical(as.vector(attr(L, "sign")), c(1, 0, 0, 0, 1, 1, 0, 0, 1))
})

# signs, zeros, NaN and NA keep their meaning
local({
  x <- structure(c(0, log(2), -Inf, NaN), sign = c(-1, 1, 1, 1))
  L <- bellPolynomials(x, log = TRUE)
  B <- bellPolynomials(c(-1, 2, 0, NaN))
  expect_identical(is.nan(L), is.nan(B))
  ok <- !is.na(B)
  expect_identical(attr(L, "sign")[ok], sign(B)[ok])
  expect_equal(fromLogScale(L)[ok], B[ok], tolerance = 1e-15)
  expect_true(is.na(bellPolynomials(c(NA, 0), log = TRUE)[2, 2]))
  # a sign of 0 is the value 0
  expect_identical(bellPolynomials(structure(c(5, 0), sign = c(0, 1)), log = TRUE)[3, 3], -Inf)
})

# every function takes the log scale, and its results feed back in
local({
  kappa <- rep(1, 8) # Poisson(1): the moments are the Bell numbers
  moments <- momentsFromCumulants(toLogScale(kappa), log = TRUE)
  expect_equal(fromLogScale(moments), momentsFromCumulants(kappa), tolerance = 1e-14)
  expect_equal(fromLogScale(cumulantsFromMoments(moments, log = TRUE)), kappa, tolerance = 1e-12)
  X <- cbind(c(1, 1, 1), c(1, -2, 6))
  A <- bellArray(toLogScale(X), log = TRUE)
  expect_identical(dim(A), c(4L, 4L, 2L))
  expect_identical(as.vector(A[, , 2]), as.vector(bellPolynomials(toLogScale(X[, 2]), log = TRUE)))
  expect_equal(fromLogScale(A), bellArray(X), tolerance = 1e-15)
  F <- matrix(c(1, 1, 1, 1, 1, 2, 3, 4), 4)
  H <- faaDiBruno(toLogScale(F), toLogScale(X), log = TRUE)
  expect_equal(fromLogScale(H), faaDiBruno(F, X), tolerance = 1e-14)
  # Bell numbers far past the doubles through exp(exp(t) - 1), against the
  # sum of the Stirling numbers
  H <- faaDiBruno(rep(0, 1001), rep(0, 1000), log = TRUE)
  S <- bellPolynomials(rep(0, 1000), log = TRUE)[1001, -1]
  expect_equal(H[1001, 1], max(S) + log(sum(exp(S - max(S)))), tolerance = 1e-13)
  expect_true(H[1001, 1] / log(10) > 1927)
})

# one inner series serves every outer one, with the bits of the repeated call
local({
  set.seed(5)
  G <- rnorm(12)
  F <- matrix(rnorm(13 * 9), 13)
  expect_identical(faaDiBruno(F, G), faaDiBruno(F, matrix(G, 12, 9)))
  # zeros of both signs and specials, on rows in fours and a column left over
  F2 <- F
  F2[1, ] <- -0
  F2[5, 2] <- Inf
  F2[9, 9] <- NaN
  G2 <- replace(G, 3, -0)
  expect_same_bits(faaDiBruno(F2, G2), faaDiBruno(F2, matrix(G2, 12, 9)))
  expect_identical(faaDiBruno(F[, 1], matrix(G, 12, 3)), faaDiBruno(matrix(F[, 1], 13, 3), matrix(G, 12, 3)))
  LF <- toLogScale(F)
  expect_identical(faaDiBruno(LF, toLogScale(G), log = TRUE), faaDiBruno(LF, toLogScale(matrix(G, 12, 9)), log = TRUE))
  expect_error(faaDiBruno(F, matrix(G, 12, 2)), "same number of columns, or one of them one (9 and 2)", fixed = TRUE)
})

# log-scale arguments that cannot be used are refused
local({
  cases <- list(
    list(quote(bellPolynomials(structure(1:3, sign = c(1, 1)), log = TRUE)), "shape"),
    list(quote(bellPolynomials(structure(1:3, sign = c(1, 2, 1)), log = TRUE)), "value"),
    list(quote(bellPolynomials(structure(1:3, sign = letters[1:3]), log = TRUE)), "shape"),
    list(quote(bellPolynomials(c(1, 2^33), log = TRUE)), "value"),
    list(quote(bellPolynomials(1:3, verbose = TRUE, log = TRUE)), "value"),
    list(quote(bellPolynomials(1:3, log = NA)), "type"),
    list(quote(momentsFromCumulants(structure(1:3, sign = c(1, NA, 1)), log = TRUE)), "value")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), class = paste0("quorvane_", case[[2]], "_error"), info = one_line(case[[1]]))
  }
  if (Quorvane:::correct_rounding_available()) {
    expect_error(bellPolynomials(1:3, accuracy = "correct", log = TRUE), "cannot be combined with log = TRUE")
  }
})
