# What the tests need and a machine may lack.  A file whose tests all need
# something ends at its top, with exit_file() and the reason; a test that
# needs it for a part only leaves that part with skip_rest_unless().

has_gmp <- function() requireNamespace("gmp", quietly = TRUE)

# accuracy = "correct", which the package has when it was built with GNU MPFR.
has_mpfr <- function() {
  !inherits(try(bellPolynomials(1, accuracy = "correct"), silent = TRUE), "try-error")
}

# The longer tests, and those that build native code, run at home: where the
# runner says so (tinytest's at_home(), as tools/run-tests.R does when
# NOT_CRAN is "true") or NOT_CRAN is "true", as with the usual convention.
# R CMD check sets neither.
at_home_or_not_cran <- function() at_home() || identical(Sys.getenv("NOT_CRAN"), "true")

on_windows <- function() .Platform$OS.type == "windows"

# The references in R's own arithmetic are only as good as that arithmetic:
# on 32-bit x86, R computes in x87 registers and rounds twice, first to 64
# bits of mantissa.  There 1 + (2^-53 + 2^-64) comes out 1 instead of
# 1 + 2^-52.
binary64 <- function() 1 + (2^-53 + 2^-64) != 1
not_binary64 <- "R's own arithmetic is not binary64 here (x87)"

# FALSE when `condition` holds; otherwise TRUE, after saying why the rest of
# the test is skipped, which the caller then leaves (return() in a test's
# block, break in a loop).  The reason goes out as a message of class
# quorvane_skip, which tools/run-tests.R lists with the files' exits.
skip_rest_unless <- function(condition, reason) {
  if (isTRUE(condition)) {
    return(FALSE)
  }
  message(structure(
    class = c("quorvane_skip", "message", "condition"),
    list(message = paste0("skipped: ", reason, "\n"), call = NULL, reason = reason)
  ))
  TRUE
}
