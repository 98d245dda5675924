# Cost of accuracy = "correct" against the default call: the median of
# repeated calls of each, on signed normal and on positive inputs, on one
# thread and, from n = 300 on, on the default threads too (the columns of
# the multi-precision stage; the default call runs on one).  The share of
# entries the double-double stage leaves to the multi-precision one is not
# visible from R, so only times are reported.  Run from the package root,
# with Quorvane installed:
#   Rscript bench/correct.R
# Needs the bench package (Debian: r-cran-bench).
library(Quorvane)
# The median time of a call in seconds, the lowest over three rounds (a
# round can be slowed by whatever else the machine is doing).
per_call <- function(f, min_time = 0.3) {
  f() # warm-up
  best <- Inf
  for (round in 1:3) {
    marks <- bench::mark(f(), min_time = min_time, min_iterations = 2, filter_gc = FALSE,
      memory = FALSE)
    best <- min(best, as.numeric(marks$median))
  }
  best
}
on_threads <- function(threads, expr) {
  old <- options(Quorvane.threads = threads)
  on.exit(options(old))
  expr
}
set.seed(1)
rows <- list()
for (n in c(10, 30, 101, 300, 1030)) for (kind in c("signed normal", "positive")) {
  x <- rnorm(n)
  if (kind == "positive") x <- abs(x)
  d <- per_call(function() bellPolynomials(x))
  for (threads in unique(c(1L, if (n >= 300) Quorvane:::thread_count(NULL)))) {
    c <- on_threads(threads, if (n < 1030) {
      per_call(function() bellPolynomials(x, accuracy = "correct"))
    } else {
      system.time(bellPolynomials(x, accuracy = "correct"))[[3]] # seconds: one call
    })
    rows[[length(rows) + 1]] <- data.frame(n = n, input = kind, threads = threads,
      default_us = signif(1e6 * d, 3), correct_us = signif(1e6 * c, 3), ratio = round(c / d, 1))
  }
}
cpu <- grep("model name", readLines("/proc/cpuinfo", warn = FALSE), value = TRUE)[1]
cat(sprintf("%s, %s, %s\n", sub(".*: ", "", cpu), R.version.string, Sys.Date()))
print(do.call(rbind, rows), row.names = FALSE)
