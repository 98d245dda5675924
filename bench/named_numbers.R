# The named numbers against FLINT (Debian: libflint-dev), in one run on this
# machine: exact integers (gmp's big integers) for a whole triangle, a row,
# the Bell numbers up to n and a single Bell number, each the least of a few
# runs, beside FLINT's functions for the same numbers.  Where FLINT is not
# installed, the package's times alone.  Run from the package root:
#   Rscript bench/named_numbers.R [n ...]      (default: 1030 3000)
library(Quorvane)
orders <- as.integer(commandArgs(trailingOnly = TRUE))
if (length(orders) == 0) orders <- c(1030L, 3000L)

flint <- local({
  exe <- file.path(tempdir(), "flint_named")
  cc <- Sys.getenv("CC", "cc")
  ok <- file.exists("/usr/include/flint/arith.h") &&
    system(paste(cc, "-O2 -o", shQuote(exe), "bench/flint_named.c -lflint -lgmp"),
      ignore.stdout = TRUE, ignore.stderr = TRUE) == 0
  if (ok) exe else NULL
})
if (is.null(flint)) cat("FLINT is not installed (libflint-dev): the package's times alone\n")

least_ms <- function(f, reps) {
  min(vapply(seq_len(reps), function(r) system.time(f())[["elapsed"]], numeric(1))) * 1000
}

tasks <- list(
  s2matrix = list("stirling2(n, exact = TRUE), the triangle", function(n) stirling2(n, exact = TRUE)),
  s2row = list("stirling2(n, 0:n, exact = TRUE), a row", function(n) stirling2(n, 0:n, exact = TRUE)),
  s1row = list("stirling1(n, 0:n, exact = TRUE), a row", function(n) stirling1(n, 0:n, exact = TRUE)),
  s2doubles = list("stirling2(n), the triangle in doubles", function(n) stirling2(n)),
  s2logs = list("stirling2(n, log = TRUE)", function(n) stirling2(n, log = TRUE)),
  bellvec = list("bellNumbers(n, exact = TRUE), B_0..B_n", function(n) bellNumbers(n, exact = TRUE)),
  belldoubles = list("bellNumbers(n), in doubles", function(n) bellNumbers(n)),
  bell = list("bellNumbers(n, single = TRUE, exact = TRUE)", function(n) bellNumbers(n, single = TRUE,
    exact = TRUE))
)
for (n in orders) {
  cat(sprintf("\nn = %d\n%-48s %12s %12s %7s\n", n, "", "Quorvane ms", "FLINT ms", "ratio"))
  for (task in names(tasks)) {
    if (task %in% c("s2matrix", "s2doubles", "s2logs") && n > 1030) next
    reps <- if (n > 5000) 1 else 3
    ours <- least_ms(function() tasks[[task]][[2]](n), reps)
    # the doubles and logarithms against FLINT's exact integers of the same numbers
    peer <- switch(task, s2doubles = , s2logs = "s2matrix", belldoubles = "bellvec", task)
    theirs <- if (!is.null(flint)) as.numeric(system2(flint, c(peer, n, reps), stdout = TRUE)) else NA
    cat(sprintf("%-48s %12.1f %12.1f %7.2f\n", tasks[[task]][[1]], ours, theirs, ours / theirs))
  }
}
