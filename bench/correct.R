# Cost of accuracy = "correct" against the default call: the median of
# repeated calls of each, on signed normal and on positive inputs, on one
# thread and, from n = 300 on, on the default threads too (the columns of
# the multi-precision stage; the default call on one).  The share of
# entries the double-double stage leaves to the multi-precision one is not
# visible from R, so only times are reported.  Run from the package root,
# with Quorvane installed:
#   Rscript bench/correct.R
# Needs the bench package (Debian: r-cran-bench).
library(Quorvane)
source("bench/per_call.R")
set.seed(1)
rows <- list()
for (n in c(10, 30, 101, 300, 1030)) for (kind in c("signed normal", "positive")) {
  x <- rnorm(n)
  if (kind == "positive") x <- abs(x)
  d <- on_threads(1, per_call(function() bellPolynomials(x)))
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
print_run(rows)
