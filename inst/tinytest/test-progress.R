# Progress bars of the long computations, through cli: its handlers see a
# bar made, updated and finished, also when an interrupt stops the call.
source("helpers/skips.R", local = TRUE)
source("helpers/native.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (!requireNamespace("cli", quietly = TRUE)) exit_file("cli is not installed")
if (!has_mpfr()) exit_file("built without GNU MPFR")

# a long correctly rounded call reports its progress to cli's handlers
local({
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

# a bar after earlier bars reports its progress too
local({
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

# a bar an interrupt leaves is finished
local({
  if (skip_rest_unless(!on_windows(), "on windows")) return()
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
