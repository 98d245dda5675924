# A long series operation, and an interrupt.
source("helpers/skips.R", local = TRUE)
source("helpers/native.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (on_windows()) exit_file("on windows")

# a long series operation stops at an interrupt, and the next works
local({
  output <- run_child(c(
    "h <- taylorVariable(0.5, 60000) # one point: the interrupt comes inside its recurrence",
    "outcome <- tryCatch({",
    "  system(sprintf('(sleep 1; kill -INT %d) &', Sys.getpid()))",
    "  for (r in 1:100) s <- exp(h)",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat(outcome, identical(coef(exp(taylorVariable(0.5, 5))), exp(0.5) / factorial(0:5)), '\\n')"
  ))
  expect_true(any(grepl("^interrupted", output)), info = paste(output, collapse = "\n"))
})
