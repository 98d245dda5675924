# Stirling, Lah and Bell numbers against exact integers (gmp).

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

test_that("every entry is the double nearest to the exact integer, and exact = TRUE is that integer", {
  skip_if_not_installed("gmp")
  n <- 263
  for (name in names(tables)) {
    exact <- tables[[name]](n, exact = TRUE)
    value <- tables[[name]](n)
    magnitude <- abs(exact)
    expected <- nearest_of_integers(magnitude) * sign(as.double(sign(exact)))
    expected[magnitude == 0] <- 0
    expect_identical(as.vector(value), as.vector(expected), label = name)
    expect_identical(dimnames(value), list(as.character(0:n), as.character(0:n)), label = name)
    expect_true(any(is.infinite(value)) && any(abs(value[is.finite(value)]) > 2^53), label = name)
  }
  b <- bellNumbers(n, exact = TRUE)
  expect_identical(unname(bellNumbers(n)), nearest_of_integers(b))
  expect_identical(names(bellNumbers(n)), as.character(0:n))
})

test_that("the exact integers satisfy closed forms that the recurrence does not use", {
  skip_if_not_installed("gmp")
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

test_that("logarithms are finite for every nonzero entry, within 1e-12 of the exact ones, to order 1030", {
  skip_if_not_installed("gmp")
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

test_that("orders and switches that cannot be used are refused by name", {
  cases <- list(
    list(quote(stirling2(-1)), "n must be a single whole number from 0 to 1030, not -1"),
    list(quote(stirling2(1031)), "not 1031 (past 1030, ask for rows or single numbers: n and k"),
    list(quote(lahNumbers(2.5)), "not 2.5"),
    list(quote(bellNumbers(1:2)), "not a vector of length 2"),
    list(quote(bellNumbers(NA)), "not NA"),
    list(quote(stirling1("3")), "n must be a single whole number, not a character vector"),
    list(quote(stirling2(as.raw(7))), "n must be a single whole number, not a raw vector"),
    list(quote(lahNumbers(TRUE)), "n must be a single whole number, not a logical vector"),
    list(quote(stirling2(matrix(5))), "n must be a single whole number, not a numeric matrix"),
    list(quote(bellNumbers(4.0000000001)), "not 4.0000000001"),
    list(quote(stirling1(3, signed = NA)), "signed must be TRUE or FALSE"),
    list(quote(stirling2(3, exact = TRUE, log = TRUE)), "ask for one of them"),
    list(quote(stirling2()), "n is missing")
  )
  for (case in cases) {
    e <- expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "quorvane_error")
    expect_identical(conditionCall(e), case[[1]])
  }
  expect_identical(stirling2(0), matrix(1, 1, 1, dimnames = list("0", "0")))
  expect_identical(bellNumbers(0L), c("0" = 1))
})

test_that("single numbers are the table's entries, recycled as choose() recycles", {
  n <- c(0, 5, 10, 30, 30, 200)
  k <- c(0, 3, 11, 1, 17, 100)
  for (name in c("stirling1", "stirling2", "lahNumbers")) {
    f <- get(name)
    table <- f(200)
    expect_identical(f(n, k), ifelse(k <= n, table[cbind(n + 1, pmin(k, n) + 1)], 0), label = name)
    logs <- f(n, k, log = TRUE)
    expect_identical(attr(logs, "sign"), sign(f(n, k)), label = name)
    expect_identical(f(10, 0:10), unname(table["10", 1:11]), label = name)
  }
  expect_identical(bellNumbers(c(0, 7, 200), single = TRUE), unname(bellNumbers(200)[c(1, 8, 201)]))
  expect_identical(stirling2(6, 3), 90)
  expect_identical(stirling2(numeric(0), 2), numeric(0))
  skip_if_not_installed("gmp")
  # exact results take the orders' names as the doubles do
  exact <- stirling2(10, exact = TRUE)
  expect_true(exact["6", "3"] == 90)
  expect_true(all(exact["10", ] == exact[11, ]))
  expect_true(bellNumbers(10, exact = TRUE)["10"] == 115975)
  expect_true(all(stirling1(c(5, 5), c(2, 6), exact = TRUE) == c(-50, 0)))
  expect_error(exact["x", "1"], "is not an order of this table", class = "quorvane_value_error")
  for (case in list(
    list(quote(stirling2(10, TRUE)), "k must be whole numbers, not TRUE (give the switches by name: exact = TRUE)"),
    list(quote(stirling2(10, -1)), "k must be whole numbers from 0 on, not -1"),
    list(quote(lahNumbers(c(3, 2^31), 1)), "n must be whole numbers from 0 to 2147483646, not 2147483648"),
    list(quote(bellNumbers(3, single = NA)), "single must be TRUE or FALSE")
  )) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "quorvane_error", label = deparse(case[[1]]))
  }
})

test_that("past the triangles: rows, single numbers and Bell numbers by other roads agree with closed forms", {
  skip_if_not_installed("gmp")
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
