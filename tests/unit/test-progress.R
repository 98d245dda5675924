# Progress bars of the long computations, through cli: its handlers see a
# bar made, updated and finished, also when an interrupt stops the call.

test_that("a long correctly rounded call reports its progress to cli's handlers", {
  skip_on_cran()
  skip_if_not_installed("cli")
  skip_without_mpfr()
  output <- run_child(c(
    "options(cli.progress_handlers_only = 'logger', cli.progress_show_after = 0)",
    "B <- bellPolynomials(runif(200), accuracy = 'correct')",
    "short <- bellPolynomials(runif(20), accuracy = 'correct')",
    "cat('finished\\n')"
  ))
  events <- sub(".* ", "", grep("cli-", output, value = TRUE))
  expect_identical(events[c(1, length(events))], c("added", "(done)"))
  expect_identical(sum(grepl("added", output)), 1L) # none for the short call
  expect_identical(output[length(output)], "finished")
})

test_that("a bar an interrupt leaves is finished", {
  skip_on_cran()
  skip_on_os("windows")
  skip_if_not_installed("cli")
  skip_without_mpfr()
  output <- run_child(c(
    "options(cli.progress_handlers_only = 'logger', cli.progress_show_after = 0, Quorvane.threads = 1)",
    "set.seed(1)",
    "x <- rnorm(1030) # cancels: seconds on one thread in the multi-precision stage",
    "outcome <- tryCatch({",
    "  system(sprintf('(sleep 1; kill -INT %d) &', Sys.getpid()))",
    "  for (k in 1:3) bellPolynomials(x, accuracy = 'correct') # past the interrupt on a fast machine too",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(outcome, cli::cli_progress_num(), '\\n')"
  ))
  expect_true(any(grepl("terminated", output)))
  expect_identical(output[length(output)], "interrupted 0 ")
})
