# The functions of many columns, and long single matrices, on several
# threads: the same bits whatever the number, the option that sets it, and
# an interrupt that stops them.


test_that("every number of threads gives the bits of one", {
  set.seed(29)
  specials <- c(0, -0, Inf, -Inf, NaN, NA, 5e-324, 1e308)
  for (n in c(1, 7, 30, 101, 130)) {
    m <- if (n > 100) 23 else 203 # blocks of several sizes, a last one short
    G <- matrix(rnorm(n * m) * 10^runif(n * m, -2, 2), n, m)
    G[sample(length(G), 5)] <- sample(specials, 5, replace = TRUE)
    F <- matrix(rnorm((n + 1) * m), n + 1, m)
    one <- with_threads(1, list(A = bellArray(G), H = faaDiBruno(F, G), inner = faaDiBruno(F, G[, 1])))
    for (threads in c(2, 3, 4)) {
      several <- with_threads(threads, list(A = bellArray(G), H = faaDiBruno(F, G), inner = faaDiBruno(F, G[, 1])))
      for (what in names(one)) {
        expect_same_bits(several[[what]], one[[what]], label = sprintf("%s, n = %d, %d threads", what, n, threads))
      }
    }
  }
  # the workers stay for the next call
  with_threads(4, bellArray(matrix(1, 3, 40)))
  expect_gt(Quorvane:::.pool_size(), 2)
})

test_that("a long single matrix has the bits of one thread on any number", {
  # The panels of columns wait on each other row by row: lengths on and
  # around the width of a panel (16 or 32 lanes), zeros of both signs,
  # infinities and NaN on the way, and each result against the row-by-row
  # reference.
  set.seed(31)
  for (n in c(384, 415, 416, 417, 700)) {
    x <- rnorm(n)
    x[sample(n, 6)] <- c(0, -0, Inf, -Inf, NaN, 1e300)
    one <- with_threads(1, bellPolynomials(x))
    expect_same_bits(one, reference_bell_by_rows(x), label = sprintf("n = %d, one thread", n))
    for (threads in c(2, 3, 4, 7)) {
      expect_same_bits(with_threads(threads, bellPolynomials(x)), one, label = sprintf("n = %d, %d threads", n, threads))
    }
  }
  # and on the log scale, whose panels start at 200 elements: the leading
  # block is the matrix of the leading elements, there summed row by row
  rows <- function(L, m) {
    B <- bellPolynomials(structure(L[seq_len(m)], sign = attr(L, "sign")[seq_len(m)]), log = TRUE)
    c(B, attr(B, "sign"))
  }
  for (n in c(200, 231, 232, 233, 520)) {
    L <- toLogScale(rnorm(n) * 10^runif(n, -100, 100))
    one <- with_threads(1, bellPolynomials(L, log = TRUE))
    expect_same_bits(c(one[1:200, 1:200], attr(one, "sign")[1:200, 1:200]), rows(L, 199),
      label = sprintf("log scale, n = %d, in panels and by rows", n))
    for (threads in c(2, 4, 7)) {
      expect_same_bits(with_threads(threads, bellPolynomials(L, log = TRUE)), one,
        label = sprintf("log scale, n = %d, %d threads", n, threads))
    }
  }
})

test_that("the number of threads is the option's, by default what R packages use", {
  for (bad in list(0, -1, 2.5, NA, "4", c(2, 3), 1e6)) {
    e <- expect_error(with_threads(bad, bellArray(1:3)), "the option Quorvane.threads must be a whole number",
      class = "quorvane_value_error", label = deparse(bad))
  }
  defaults <- run_child("cat(Quorvane:::default_threads(), '\\n')", env = c("OMP_THREAD_LIMIT=3",
    "_R_CHECK_LIMIT_CORES_="))
  expect_identical(defaults, paste(min(3, max(1, parallel::detectCores() %/% 2)), ""))
  limited <- run_child("cat(Quorvane:::default_threads(), '\\n')", env = "_R_CHECK_LIMIT_CORES_=TRUE")
  expect_true(as.integer(limited) <= 2)
})

test_that("the default thread count comes from the cores the process may use, and loads nothing", {
  # parallel's .onLoad draws a random number: with .Random.seed locked, a
  # call that loaded it would fail
  got <- run_child(c(
    "set.seed(1); lockBinding('.Random.seed', globalenv())",
    "B <- bellPolynomials(rep(0.5, 400))",
    "X <- bellArray(matrix(0, 5, 3))",
    "cat('loaded', 'parallel' %in% loadedNamespaces(), '\\n')"
  ))
  expect_true(any(got == "loaded FALSE "), info = paste(got, collapse = "\n"))
  skip_if_not(nzchar(Sys.which("taskset")), "no taskset")
  skip_if_not(parallel::detectCores() >= 4, "fewer than 4 cores")
  pinned <- system2("taskset", c("-c", "0-3", file.path(R.home("bin"), "Rscript"), "-e",
    shQuote("cat(Quorvane:::default_threads(), '\\n')")), stdout = TRUE,
    env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_identical(pinned, "2 ")
})

test_that("an interrupt stops every thread and loses nothing", {
  skip_on_cran()
  skip_on_os("windows")
  output <- run_child(c(
    "options(Quorvane.threads = 4)",
    "X <- matrix(runif(101 * 4000), 101)",
    "expected <- bellArray(X[, 1:50])",
    "result <- 'none'",
    "outcome <- tryCatch({",
    "  system(sprintf('(sleep 1; kill -INT %d) &', Sys.getpid()))",
    "  for (r in 1:1000) {",
    "    result <- NULL",
    "    result <- bellArray(X)",
    "  }",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(outcome, is.null(result), identical(bellArray(X[, 1:50]), expected), '\\n')"
  ))
  expect_identical(output, "interrupted TRUE TRUE ")
  # a single long matrix, whose panels wait on each other
  output <- run_child(c(
    "options(Quorvane.threads = 4)",
    "x <- runif(1030)",
    "expected <- bellPolynomials(x)",
    "result <- 'none'",
    "outcome <- tryCatch({",
    "  system(sprintf('(sleep 1; kill -INT %d) &', Sys.getpid()))",
    "  for (r in 1:100000) {",
    "    result <- NULL",
    "    result <- bellPolynomials(x)",
    "  }",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(outcome, is.null(result), identical(bellPolynomials(x), expected), '\\n')"
  ))
  expect_identical(output, "interrupted TRUE TRUE ")
  # and the log scale's
  output <- run_child(c(
    "options(Quorvane.threads = 4)",
    "L <- toLogScale(runif(700))",
    "expected <- bellPolynomials(L, log = TRUE)",
    "result <- 'none'",
    "outcome <- tryCatch({",
    "  system(sprintf('(sleep 1; kill -INT %d) &', Sys.getpid()))",
    "  for (r in 1:100000) {",
    "    result <- NULL",
    "    result <- bellPolynomials(L, log = TRUE)",
    "  }",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(outcome, is.null(result), identical(bellPolynomials(L, log = TRUE), expected), '\\n')"
  ))
  expect_identical(output, "interrupted TRUE TRUE ")
})

test_that("a process forked after the threads have run computes alone", {
  skip_on_cran()
  skip_on_os("windows")
  output <- run_child(c(
    "options(Quorvane.threads = 4)",
    "X <- matrix(runif(101 * 400), 101)",
    "expected <- bellArray(X)",
    "same <- parallel::mclapply(1:2, function(i) identical(bellArray(X), expected), mc.cores = 2)",
    "cat(unlist(same), identical(bellArray(X), expected), '\\n')"
  ))
  expect_identical(output, "TRUE TRUE TRUE ")
})

test_that("the correct mode's stages on the threads give the bits of one", {
  skip_without_mpfr()
  # Signed inputs whose entries cancel by more than the double-double stage
  # can tell: a third of the entries go to the multi-precision stage, whose
  # columns run on the threads.
  set.seed(1)
  y <- rnorm(582)[-(1:282)][1:200]
  one <- with_threads(1, bellPolynomials(y, accuracy = "correct"))
  for (threads in c(2, 4)) {
    expect_same_bits(with_threads(threads, bellPolynomials(y, accuracy = "correct")), one,
      label = paste(threads, "threads"))
  }
  # From 256 elements the double-double stage runs in panels on the threads
  # too: entries it settles, and the list it leaves, the same on any number.
  y2 <- c(y, rnorm(100))
  one2 <- with_threads(1, bellPolynomials(y2, accuracy = "correct"))
  for (threads in c(3, 7)) {
    expect_same_bits(with_threads(threads, bellPolynomials(y2, accuracy = "correct")), one2,
      label = paste("n = 300,", threads, "threads"))
  }
  skip_if_not_installed("gmp")
  at <- rbind(c(200, 2), c(149, 59), c(200, 150))
  expect_same_bits(one[at + 1], exact_entries(y, at))
  at <- rbind(c(300, 3), c(300, 150), c(290, 200))
  expect_same_bits(one2[at + 1], exact_entries(y2, at))
})
