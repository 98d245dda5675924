# Many inputs at once: each slice is the single call's matrix, bit for bit,
# and Faa di Bruno's sums are the loop one would write in R.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/reference.R", local = TRUE)

faa_loop <- function(F, G) {
  G <- as.matrix(G)
  F <- as.matrix(F)
  H <- matrix(0, nrow(G) + 1, ncol(G))
  for (p in seq_len(ncol(G))) {
    B <- bellPolynomials(G[, p])
    for (i in 0:nrow(G)) {
      s <- 0
      for (k in 0:i) s <- s + F[k + 1, p] * B[i + 1, k + 1]
      H[i + 1, p] <- s
    }
  }
  H
}

# every slice of bellArray() is the single call's matrix
local({
  set.seed(19)
  specials <- c(0, -0, Inf, -Inf, NaN, 5e-324, 1e308)
  # Up to 101 elements, inputs go several at once, one per lane of the
  # kernels' vectors, and those left over one at a time.
  for (n in c(0, 1, 2, 3, 5, 8, 9, 17, 33, 67, 101, 102)) {
    m <- if (n > 60) 5 else 7
    X <- matrix(rnorm(n * m) * 10^runif(n * m, -3, 3), n, m)
    if (n > 2) X[sample(length(X), 3)] <- sample(specials, 3)
    A <- bellArray(X)
    expect_identical(dim(A), as.integer(c(n + 1, n + 1, m)))
    for (p in seq_len(m)) expect_same_bits(matrix(A[, , p], n + 1), bellPolynomials(X[, p]), info = sprintf("n = %d, p = %d", n, p))
  }
  expect_identical(dim(bellArray(matrix(0, 4, 0))), c(5L, 5L, 0L))
  expect_identical(bellArray(1:3)[, , 1], bellPolynomials(1:3))
  expect_identical(bellArray(matrix(c(TRUE, FALSE, TRUE, TRUE), 2))[, , 2], bellPolynomials(c(1, 1)))
})

# faaDiBruno() gives the loop's bits, the composite's derivatives and series
local({
  if (skip_rest_unless(binary64(), not_binary64)) return() # the loop in R is the reference
  set.seed(20)
  for (n in c(0, 1, 4, 12, 40, 101)) {
    m <- 5
    G <- matrix(rnorm(n * m), n, m)
    F <- matrix(rnorm((n + 1) * m), n + 1, m)
    expect_same_bits(faaDiBruno(F, G), faa_loop(F, G), info = paste("n =", n))
  }
  # exp(exp(t) - 1) has the Bell numbers for coefficients
  expect_identical(faaDiBruno(rep(1, 9), rep(1, 8))[, 1], c(1, 1, 2, 5, 15, 52, 203, 877, 4140))
  # h(t) = exp(sin t): its derivatives at 0 are 1 1 1 0 -3 -8
  t <- c(0, 1)
  G <- t(sapply(1:5, function(j) sin(t + j * pi / 2)))
  F <- matrix(exp(sin(t)), 6, 2, byrow = TRUE)
  expect_equal(faaDiBruno(F, G)[, 1], c(1, 1, 1, 0, -3, -8), tolerance = 1e-14)
})

# the longest inputs are taken: F of 1031 rows, G of 1030
local({
  F <- 1 / (1:1031)
  G <- c(1, rep(0, 1029)) # g(t) = t, so f(g(t)) = f(t)
  expect_identical(faaDiBruno(F, G)[, 1], F)
  G <- c(2, rep(0, 1029)) # g(t) = 2 t: the i-th derivative of f(2 t) is 2^i f^(i)
  expect_identical(faaDiBruno(F, G)[1:100, 1], c(1, 2^(1:99) * F[2:100]))
})

# many points are refused as one is, naming the argument
local({
  cases <- list(
    list(quote(bellArray(letters)), 'X must be a numeric matrix or vector, not a character vector'),
    list(quote(bellArray(factor(1:3))), 'X must be a numeric matrix or vector, not a factor; convert it to the numbers it stands for'),
    list(quote(bellArray(matrix(0, 1031, 1))), "X has 1031 rows; at most 1030 are supported"),
    list(quote(bellArray(array(0, c(2, 2, 2)))), "X must be a matrix or a vector, not an array of 3 dimensions"),
    list(quote(faaDiBruno(1:3, 1:3)), "F must have nrow(G) + 1 = 4 rows (f and its derivatives to order 3), not 3"),
    list(quote(faaDiBruno(numeric(0), numeric(0))), "F must have nrow(G) + 1 = 1 row (f and its derivatives to order 0), not 0: it is empty"),
    list(quote(faaDiBruno(matrix(0, 4, 2), matrix(0, 3, 3))), "F and G must have the same number of columns, or one of them one (2 and 3)"),
    list(quote(faaDiBruno(1:4, list(1, 2, 3))), 'G must be a numeric matrix or vector, not a list')
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = one_line(case[[1]]))
  # the routines check what reaches them directly
  expect_error(.Call("_Quorvane_bellArray", "a", 1L, 1L, 1L, PACKAGE = "Quorvane"), "Not compatible", fixed = TRUE)
  expect_error(.Call("_Quorvane_bellArray", 1:2 + 0, 5L, 5L, 1L, PACKAGE = "Quorvane"), "X must be a numeric matrix of 5 rows")
})
