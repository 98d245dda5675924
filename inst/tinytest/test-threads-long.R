# Threads stopped by an interrupt, and a process forked after they ran.
source("helpers/skips.R", local = TRUE)
source("helpers/native.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (on_windows()) exit_file("on windows")

# an interrupt stops every thread and loses nothing
local({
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

# a process forked after the threads have run computes alone
local({
  output <- run_child(c(
    "options(Quorvane.threads = 4)",
    "X <- matrix(runif(101 * 400), 101)",
    "expected <- bellArray(X)",
    "same <- parallel::mclapply(1:2, function(i) identical(bellArray(X), expected), mc.cores = 2)",
    "cat(unlist(same), identical(bellArray(X), expected), '\\n')"
  ))
  expect_identical(output, "TRUE TRUE TRUE ")
})
