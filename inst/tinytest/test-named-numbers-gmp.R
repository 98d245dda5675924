# Stirling, Lah and Bell numbers against exact integers (gmp).
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
if (!has_gmp()) exit_file("gmp is not installed")

# The doubles nearest to the nonnegative big integers z, ties to even,
# Inf from 2^1024 - 2^970 on; vectorised over z.
nearest_of_integers <- function(z) {
  bits <- as.integer(gmp::sizeinbase(z, 2))
  drop <- pmax(bits - 53L, 0L)
  unit <- gmp::as.bigz(2)^drop
  q <- z %/% unit
  r <- z - q * unit
  twice <- 2 * r
  up <- twice > unit | twice == unit & drop > 0 & as.integer(q %% 2) == 1L
  q <- q + gmp::as.bigz(as.integer(up))
  as.double(q) * 2^drop # q <= 2^53: exact; the product overflows to Inf as rounding does
}

# Held-out orders: past 2^53 (n > 23), past the doubles (n > 218).
tables <- list(
  stirling2 = function(...) stirling2(...), stirling1 = function(...) stirling1(...),
  unsigned = function(...) stirling1(..., signed = FALSE), lah = function(...) lahNumbers(...)
)

# every entry is the double nearest to the exact integer, and exact = TRUE is that integer
local({
  n <- 263
  for (name in names(tables)) {
    exact <- tables[[name]](n, exact = TRUE)
    value <- tables[[name]](n)
    magnitude <- abs(exact)
    expected <- nearest_of_integers(magnitude) * sign(as.double(sign(exact)))
    expected[magnitude == 0] <- 0
    expect_identical(as.vector(value), as.vector(expected), info = name)
    expect_identical(dimnames(value), list(as.character(0:n), as.character(0:n)), info = name)
    expect_true(any(is.infinite(value)) && any(abs(value[is.finite(value)]) > 2^53), info = name)
  }
  b <- bellNumbers(n, exact = TRUE)
  expect_identical(unname(bellNumbers(n)), nearest_of_integers(b))
  expect_identical(names(bellNumbers(n)), as.character(0:n))
})

# the exact integers satisfy closed forms that the recurrence does not use
local({
  n <- 40
  big <- gmp::as.bigz
  s2 <- stirling2(n, exact = TRUE)
  i <- 1:n
  expect_true(all(s2[i + 1, 3] == big(2)^(i - 1) - 1)) # S(i, 2) = 2^(i-1) - 1
  expect_true(all(sapply(i, function(r) s2[r + 1, r] == gmp::chooseZ(r, 2)))) # S(i, i - 1) = C(i, 2)
  # S(n, k) = sum_j (-1)^j C(k, j) (k - j)^n / k!
  k <- 17
  explicit <- sum(big((-1)^(0:k)) * gmp::chooseZ(k, 0:k) * big(k - 0:k)^n) %/% gmp::factorialZ(k)
  expect_true(s2[n + 1, k + 1] == explicit)
  s1 <- stirling1(n, signed = FALSE, exact = TRUE)
  expect_true(all(s1[i + 1, 2] == gmp::factorialZ(i - 1))) # c(i, 1) = (i - 1)!
  expect_true(sum(s1[n + 1, ]) == gmp::factorialZ(n)) # the permutations of n
  signed <- stirling1(n, exact = TRUE)
  expect_true(sum(signed[n + 1, ]) == 0) # x (x - 1) ... (x - n + 1) at x = 1
  lah <- lahNumbers(n, exact = TRUE)
  expect_true(all(lah[n + 1, i + 1] == gmp::chooseZ(n - 1, i - 1) * gmp::factorialZ(n) %/% gmp::factorialZ(i)))
  bell <- bellNumbers(n, exact = TRUE)
  expect_true(bell[n + 1] == sum(s2[n + 1, ]))
  expect_true(bell[31] == big("846749014511809332450147"))
})

# logarithms are finite for every nonzero entry, within 1e-12 of the exact ones, to order 1030
local({
  n <- 1030
  L <- stirling1(n, log = TRUE)
  row <- stirling1(n, exact = TRUE)[n + 1, ]
  nonzero <- 2:(n + 1)
  exact <- sapply(nonzero, function(k) log(abs(row[k])))
  expect_lt(max(abs(L[n + 1, nonzero] - exact) / abs(exact), na.rm = TRUE), 1e-12)
  expect_identical(unname(attr(L, "sign")[n + 1, ]), c(0, (-1)^(n - 1:n)))
  expect_identical(unname(L[n + 1, 1]), -Inf)
  b <- bellNumbers(n, log = TRUE)
  expect_true(all(is.finite(b)))
  expect_lt(abs(b[["1030"]] / log(bellNumbers(n, exact = TRUE)[n + 1]) - 1), 1e-12)
  for (f in list(stirling2, lahNumbers)) {
    L <- f(n, log = TRUE)
    inside <- row(L) >= col(L) & col(L) > 1 # 1 <= k <= i
    expect_true(all(is.finite(L[inside])) && all(L[!inside][-1] == -Inf))
    expect_equal(fromLogScale(f(200, log = TRUE)), f(200), tolerance = 1e-12)
  }
})

# past the triangles: rows, single numbers and Bell numbers by other roads agree with closed forms
local({
  big <- gmp::as.bigz
  n <- 1500 # past the whole triangles' 1030
  # closed forms the recurrence does not use
  expect_true(stirling2(n, 2, exact = TRUE) == big(2)^(n - 1) - 1)
  expect_true(stirling2(n, n - 1, exact = TRUE) == choose(n, 2))
  expect_true(stirling1(n, 1, signed = FALSE, exact = TRUE) == gmp::factorialZ(n - 1))
  expect_true(stirling1(n, 1, exact = TRUE) == -gmp::factorialZ(n - 1)) # (-1)^(n - 1), n even
  expect_true(lahNumbers(n, 1, exact = TRUE) == gmp::factorialZ(n))
  row <- stirling1(n, 0:n, signed = FALSE, exact = TRUE)
  expect_true(sum(row) == gmp::factorialZ(n))
  # a row far down comes from its rising factorial (with GMP), the table's
  # from the triangle: the same integers
  expect_true(all(stirling1(600, 0:600, exact = TRUE) == stirling1(600, exact = TRUE)[601, ]))
  # a single Bell number comes from Dobinski's formula where MPFR is there,
  # the Bell numbers up to n from the triangle's row sums: two roads
  s2 <- stirling2(n, 0:n, exact = TRUE)
  b <- bellNumbers(n, exact = TRUE)
  expect_true(b[n + 1] == sum(s2))
  expect_true(bellNumbers(n, single = TRUE, exact = TRUE) == sum(s2))
  expect_true(all(bellNumbers(c(0, 1, 2, 3, 1029, n), single = TRUE, exact = TRUE) == b[c(1, 2, 3, 4, 1030, n + 1)]))
  # doubles and logarithms are those of the same integers
  expect_identical(bellNumbers(c(100, n), single = TRUE), as.double(b[c(101, n + 1)]))
  logs <- stirling2(n, c(1, 700, n), log = TRUE)
  expect_equal(as.vector(logs), log(s2[c(2, 701, n + 1)]), tolerance = 1e-15)
  expect_identical(attr(logs, "sign"), c(1, 1, 1))
  # the triangle's exact entries are the rows' (the triangle is written
  # column by column, the rows by their orders)
  t <- lahNumbers(40, exact = TRUE)
  expect_true(all(t[41, ] == lahNumbers(40, 0:40, exact = TRUE)))
  expect_true(all(t[, 3] == lahNumbers(0:40, 2, exact = TRUE)))
})
