# Results on a grid of inputs, saved to the file named first; when a second
# file is named, the results must be the same bits as those saved there.
# With --traced, the results of inputs of up to 101 elements must also be
# the bits of the traced computation.
args <- commandArgs(trailingOnly = TRUE)
traced <- "--traced" %in% args
args <- setdiff(args, "--traced")
library(Quorvane)
set.seed(2026)
special <- c(0, -0, 1, -1, Inf, -Inf, NaN, NA, 5e-324, 1e-310, 1e308, -1e308)
grid <- list()
for (n in c(1, 2, 5, 16, 33, 66, 67, 68, 100, 101, 102, 200, 511, 1023, 1030)) {
  grid[[paste("normal", n)]] <- rnorm(n)
  grid[[paste("wide", n)]] <- rnorm(n) * 10^runif(n, -30, 30)
  grid[[paste("special", n)]] <- sample(c(special, rnorm(5)), n, replace = TRUE)
}
grid[["ones 101"]] <- rep(1, 101)
grid[["factorials 101"]] <- cumprod(c(1, 1:100))
results <- lapply(grid, bellPolynomials)
# Series: the elementary functions, powers, quotients, composition and
# reversion, at 50 points at once (so on the threads), past the doubles on
# the log scale.
s <- taylorVariable(seq(0.05, 2.5, by = 0.05), 60)
for (fn in c("exp", "log", "sqrt", "expm1", "log1p", "sin", "cos", "tan", "sinh", "cosh", "tanh", "atan")) {
  results[[paste("series", fn)]] <- coef(get(fn)(s))
}
results[["series asin"]] <- coef(asin(s / 4))
results[["series power"]] <- coef((1 + s)^(-2.5))
results[["series quotient"]] <- coef(sin(s) / (2 + cos(s)))
results[["series revert"]] <- coef(revert(sinh(s)))
results[["series compose"]] <- coef(compose(exp(taylorVariable(coef(sin(s))[1, ], 60)), sin(s)))
results[["series derivatives"]] <- derivatives(exp(-taylorVariable(10^(-3:3), 300)^0.5), log = TRUE)
saveRDS(results, args[1])
same_bits <- function(a, b) identical(a, b, num.eq = FALSE)
if (length(args) > 1) {
  expected <- readRDS(args[2])
  differ <- names(results)[!mapply(same_bits, results, expected)]
  if (length(differ) > 0) {
    stop("results differ from the default build for: ", paste(differ, collapse = ", "))
  }
  cat("bits: identical to the default build on", length(results), "results\n")
}
if (traced) {
  short <- names(grid)[lengths(grid) <= 101]
  sink(nullfile())
  by_trace <- lapply(grid[short], bellPolynomials, verbose = TRUE)
  sink()
  differ <- short[!mapply(same_bits, results[short], by_trace)]
  if (length(differ) > 0) {
    stop("results differ from the traced computation for: ", paste(differ, collapse = ", "))
  }
  cat("bits: identical to the traced computation on", length(short), "inputs\n")
}
