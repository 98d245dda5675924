# An interrupt during a computation leaves through R's own interrupt
# condition, with the caller's handlers in place, after the native frames
# have released what they hold: R prints nothing of its own, the interrupted
# call returns nothing, and R's memory is back where it was.  The interrupts
# come from a child R process that signals itself.
source("helpers/skips.R", local = TRUE)
source("helpers/native.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (on_windows()) exit_file("on windows")

# long computations, traced or not, can be interrupted
local({
  output <- run_child(c(
    "interrupted <- function(x, verbose) {",
    "  result <- 'none'",
    "  outcome <- tryCatch({",
    "    system(sprintf('(sleep 1; kill -INT %d) &', Sys.getpid()))",
    "    sink(nullfile())",
    "    for (r in 1:1000) {",
    "      result <- NULL",
    "      result <- bellPolynomials(x, verbose)",
    "    }",
    "    'finished'",
    "  }, interrupt = function(e) 'interrupted', finally = if (sink.number() > 0) sink())",
    "  paste(outcome, is.null(result))",
    "}",
    "cat(interrupted(rep(1, 101), TRUE), interrupted(rep(1, 1030), FALSE), '\\n')"
  ))
  expect_identical(output, "interrupted TRUE interrupted TRUE ")
})

# fifty interrupted traces leave R's memory as it was
local({
  output <- run_child(c(
    "count <- 0",
    "interrupt_traces <- function(times) {",
    "  for (r in seq_len(times)) {",
    "    tryCatch({",
    "      system(sprintf('(sleep 0.1; kill -INT %d) &', Sys.getpid()))",
    "      sink(nullfile())",
    "      repeat bellPolynomials(rep(1, 101), TRUE)",
    "    }, interrupt = function(e) count <<- count + 1, finally = if (sink.number() > 0) sink())",
    "  }",
    "}",
    "used <- function() gc(full = TRUE)[, 2] # megabytes in cons cells and vectors",
    "interrupt_traces(5)",
    "before <- used()",
    "interrupt_traces(50)",
    "growth <- used() - before",
    "cat(count, all(growth < 0.5), '\\n')"
  ))
  # Each trace that was jumped over used to keep its 83 kB result protected.
  expect_identical(output, "55 TRUE ")
})

# the correctly rounded mode can be interrupted within its long fallback
local({
  output <- run_child(c(
    "if (!Quorvane:::correct_rounding_available()) { cat('no MPFR\\n'); quit() }",
    "set.seed(30)",
    "options(Quorvane.threads = 1)",
    "x <- rnorm(1030) # cancels: seconds on one thread in the multi-precision stage",
    "outcome <- tryCatch({",
    "  system(sprintf('(sleep 1; kill -INT %d) &', Sys.getpid()))",
    "  for (k in 1:3) B <- bellPolynomials(x, accuracy = 'correct') # past the interrupt on a fast machine too",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(outcome, identical(bellPolynomials(1:3), bellPolynomials(c(1, 2, 3))), '\\n')"
  ))
  if (!identical(output, "no MPFR")) expect_identical(output, "interrupted TRUE ")
})
