# Cost of log = TRUE against the default call, bellPolynomials() on uniform
# inputs (every entry on the log scale; where they stay within the doubles,
# the default call gives the same numbers): the median of repeated calls of
# each, the best of three rounds, one thread.  Run from the package root,
# with Quorvane installed:
#   Rscript bench/log_scale.R
# Needs the bench package (Debian: r-cran-bench).
library(Quorvane)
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
set.seed(1)
rows <- list()
for (n in c(30, 101, 300, 1030)) {
  x <- runif(n)
  L <- toLogScale(x)
  d <- per_call(function() bellPolynomials(x))
  l <- per_call(function() bellPolynomials(L, log = TRUE))
  rows[[length(rows) + 1]] <- data.frame(n = n, default_us = signif(1e6 * d, 3),
    log_us = signif(1e6 * l, 3), ratio = round(l / d, 1))
}
cpu <- grep("model name", readLines("/proc/cpuinfo", warn = FALSE), value = TRUE)[1]
cat(sprintf("%s, %s, %s\n", sub(".*: ", "", cpu), R.version.string, Sys.Date()))
print(do.call(rbind, rows), row.names = FALSE)
