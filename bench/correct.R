# Cost of accuracy = "correct" against the default call: the median of
# repeated calls of each, on signed normal and on positive inputs, and the
# share of entries the double-double stage leaves to the multi-precision
# one is not visible from R, so only times are reported.  Run from the
# package root, with Quorvane installed:
#   Rscript bench/correct.R
library(Quorvane)
median_time <- function(f, min_time = 0.5, min_reps = 5) {
  f() # warm-up
  times <- numeric(0)
  start <- proc.time()[[3]]
  while (length(times) < min_reps || proc.time()[[3]] - start < min_time) {
    t0 <- proc.time()[[3]]
    times <- c(times, system.time(f())[[3]])
    if (length(times) >= 1000) break
  }
  median(times)
}
# system.time() has a resolution of a millisecond: short calls are timed
# in batches.
per_call <- function(f, reps) median_time(function() for (r in seq_len(reps)) f()) / reps
set.seed(1)
rows <- list()
for (n in c(10, 30, 101, 300)) for (kind in c("signed normal", "positive")) {
  x <- rnorm(n)
  if (kind == "positive") x <- abs(x)
  reps <- if (n <= 30) 2000 else if (n <= 101) 50 else 2
  d <- per_call(function() bellPolynomials(x), reps)
  c <- per_call(function() bellPolynomials(x, accuracy = "correct"), max(1, reps %/% 10))
  rows[[length(rows) + 1]] <- data.frame(n = n, input = kind, default_us = signif(1e6 * d, 3),
    correct_us = signif(1e6 * c, 3), ratio = round(c / d, 1))
}
for (kind in c("signed normal", "positive")) {
  x <- rnorm(1030)
  if (kind == "positive") x <- abs(x)
  d <- per_call(function() bellPolynomials(x), 20)
  c <- system.time(bellPolynomials(x, accuracy = "correct"))[[3]]
  rows[[length(rows) + 1]] <- data.frame(n = 1030, input = kind, default_us = signif(1e6 * d, 3),
    correct_us = signif(1e6 * c, 3), ratio = round(c / d, 1))
}
cpu <- grep("model name", readLines("/proc/cpuinfo", warn = FALSE), value = TRUE)[1]
cat(sprintf("%s, %s, %s\n", sub(".*: ", "", cpu), R.version.string, Sys.Date()))
print(do.call(rbind, rows), row.names = FALSE)
