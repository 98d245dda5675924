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

test_that("a bar after earlier bars reports its progress too", {
  skip_on_cran()
  skip_if_not_installed("cli")
  skip_without_mpfr()
  # where R is not interactive, cli's timer ticks every 3 s: calls shorter
  # than that, after an earlier bar had its update, once saw none
  output <- run_child(c(
    "options(cli.progress_handlers_only = 'logger', cli.progress_show_after = 0)",
    "for (i in 1:3) B <- bellPolynomials(runif(200), accuracy = 'correct')",
    "cat('last\\n')",
    "B <- bellPolynomials(runif(300), accuracy = 'correct')"
  ))
  last <- output[-seq_len(match("last", output))]
  events <- sub(".* ", "", grep("cli-", last, value = TRUE))
  expect_identical(events[c(1, length(events))], c("added", "(done)"), info = paste(output, collapse = "\n"))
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
