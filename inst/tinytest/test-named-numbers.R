# Stirling, Lah and Bell numbers: the orders and switches refused, and
# single numbers.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)

# orders and switches that cannot be used are refused by name
local({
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
    e <- expect_error_object(eval(case[[1]]), case[[2]], fixed = TRUE, class = "quorvane_error")
    expect_identical(conditionCall(e), case[[1]])
  }
  expect_identical(stirling2(0), matrix(1, 1, 1, dimnames = list("0", "0")))
  expect_identical(bellNumbers(0L), c("0" = 1))
})

# single numbers are the table's entries, recycled as choose() recycles
local({
  n <- c(0, 5, 10, 30, 30, 200)
  k <- c(0, 3, 11, 1, 17, 100)
  for (name in c("stirling1", "stirling2", "lahNumbers")) {
    f <- get(name)
    table <- f(200)
    expect_identical(f(n, k), ifelse(k <= n, table[cbind(n + 1, pmin(k, n) + 1)], 0), info = name)
    logs <- f(n, k, log = TRUE)
    expect_identical(attr(logs, "sign"), sign(f(n, k)), info = name)
    expect_identical(f(10, 0:10), unname(table["10", 1:11]), info = name)
  }
  expect_identical(bellNumbers(c(0, 7, 200), single = TRUE), unname(bellNumbers(200)[c(1, 8, 201)]))
  expect_identical(stirling2(6, 3), 90)
  expect_identical(stirling2(numeric(0), 2), numeric(0))
  if (skip_rest_unless(has_gmp(), "gmp is not installed")) return()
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
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "quorvane_error", info = one_line(case[[1]]))
  }
})
