# Cost of log = TRUE against the default call, bellPolynomials() on uniform
# inputs (every entry on the log scale; where they stay within the doubles,
# the default call gives the same numbers): the median of repeated calls of
# each, the best of three rounds, both on one thread and both on the
# default threads (from 200 elements the log scale runs on them, from 384
# the default call).  Run from the package root, with Quorvane installed:
#   Rscript bench/log_scale.R
# Needs the bench package (Debian: r-cran-bench).
library(Quorvane)
source("bench/per_call.R")
set.seed(1)
rows <- list()
for (n in c(30, 101, 300, 1030)) {
  x <- runif(n)
  L <- toLogScale(x)
  for (threads in unique(c(1L, if (n >= 200) Quorvane:::thread_count(NULL)))) {
    d <- on_threads(threads, per_call(function() bellPolynomials(x)))
    l <- on_threads(threads, per_call(function() bellPolynomials(L, log = TRUE)))
    rows[[length(rows) + 1]] <- data.frame(n = n, threads = threads, default_us = signif(1e6 * d, 3),
      log_us = signif(1e6 * l, 3), ratio = round(l / d, 1))
  }
}
print_run(rows)
