# Arguments of every kind, drawn at random: each call gives a matrix or an R
# error, and R goes on working.

random_values <- function(len) {
  pool <- c(rnorm(5), 0, -0, 1, -1, NA, NaN, Inf, -Inf, 5e-324, 1e308, .Machine$integer.max)
  sample(pool, len, replace = TRUE)
}

random_object <- function(len) {
  values <- random_values(len)
  switch(sample(17, 1),
    values,
    suppressWarnings(as.integer(values)),
    as.logical(values),
    as.character(values),
    complex(real = values, imaginary = rev(values)),
    as.raw(sample(0:255, len, replace = TRUE)),
    as.list(values),
    NULL,
    function(x) x,
    new.env(),
    as.name("a"),
    factor(sample(letters, len, replace = TRUE)),
    data.frame(a = values)$a,
    matrix(values, ncol = 1),
    structure(values, class = "weird", extra = "attribute"),
    expression(1 + 2),
    quote(f(x))
  )
}

# thousands of random arguments give results or R errors
local({
  set.seed(99)
  lengths <- c(0:8, 20, 60, 101, 102, 200, 1030, 1031)
  outcomes <- character(3000)
  sink(nullfile())
  for (call in seq_along(outcomes)) {
    x <- random_object(sample(lengths, 1))
    verbose <- random_object(sample(c(0, 1, 1, 1, 2), 1))
    switch_on <- tryCatch(suppressWarnings(as.integer(verbose)), error = function(e) NA)
    if (length(x) > 8 && length(verbose) == 1 && isTRUE(switch_on > 0)) {
      verbose <- 0L # keep long traces out of it
    }
    outcome <- tryCatch(suppressWarnings(bellPolynomials(x, verbose)), error = function(e) e)
    if (sink.number() != 1) break # a call must not leave the output diverted
    outcomes[call] <- if (inherits(outcome, "error")) {
      "error"
    } else if (is.matrix(outcome) && is.double(outcome) && identical(dim(outcome), rep(length(x) + 1L, 2))) {
      "matrix"
    } else {
      "other"
    }
  }
  sink()
  expect_false("other" %in% outcomes)
  expect_false("" %in% outcomes)
  expect_true(all(c("error", "matrix") %in% outcomes))
  # R still works, and so does the package
  expect_identical(sum(1:10), 55L)
  expect_identical(bellPolynomials(c(2, 3)), rbind(c(1, 0, 0), c(0, 2, 0), c(0, 3, 4)))
})

# no object goes unprotected, with the collector running at every allocation
local({
  calls <- list(
    function() bellPolynomials(c(0.5, 2, -1, 4)),
    function() bellPolynomials(1:6),
    function() bellPolynomials(c(TRUE, FALSE), TRUE),
    function() bellPolynomials("a"),
    function() bellPolynomials(1, c(1, 2))
  )
  run <- function(f) {
    tryCatch(list(output = capture.output(value <- f()), value = value), error = conditionMessage)
  }
  expected <- lapply(calls, run)
  gctorture(TRUE)
  got <- lapply(calls, run)
  gctorture(FALSE)
  expect_identical(got, expected)
  expect_identical(bellPolynomials(1:3), bellPolynomials(c(1, 2, 3)))
})
