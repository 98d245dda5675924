# The accuracy figures of the help pages, measured against exact rational
# arithmetic (the gmp package): the largest error of any entry, in units of
# 2^-53 relative to the entry itself (positive inputs) or to the same
# polynomial at abs(x) (signed inputs), over families of inputs chosen to
# find the worst cases: irrational constants in x[1], where the powers
# x[1]^k are rounded again and again, and alternating signs.  Run from the
# package root, with Quorvane and gmp installed:
#   Rscript bench/accuracy.R [n ...]      (default: 100 101 200 300)
library(Quorvane)
lengths <- as.integer(commandArgs(trailingOnly = TRUE))
if (length(lengths) == 0) lengths <- c(100L, 101L, 200L, 300L)

# The exact matrix of x as big rationals, row by row: each row's sums take
# their terms for all k at once, one j at a time.
exact_bell <- function(x) {
  n <- length(x)
  q <- gmp::as.bigq(x) # doubles are rationals exactly
  zero <- gmp::as.bigq(0)
  rows <- vector("list", n + 1) # rows[[i + 1]][k]: B[i, k], k = 1..i
  row <- gmp::as.bigz(1)
  for (i in seq_len(n)) {
    s <- gmp::as.bigq(rep(0, i))
    for (j in 0:(i - 1)) {
      k <- seq_len(i - j)
      below <- if (i - 1 - j == 0) gmp::as.bigq(c(1, rep(0, i - j - 1))) else c(zero, rows[[i - j]])[k]
      s[k] <- s[k] + gmp::as.bigq(row[j + 1]) * q[j + 1] * below
    }
    rows[[i + 1]] <- s
    row <- c(row, gmp::as.bigz(0)) + c(gmp::as.bigz(0), row)
  }
  rows
}

# The largest |computed - exact| / scale over the lower triangle, in units
# of 2^-53, where scale is the exact entry (or another exact matrix).
units_of_error <- function(B, exact, scale = exact) {
  worst <- 0
  for (i in seq_along(exact)[-1]) {
    e <- exact[[i]]
    s <- abs(scale[[i]])
    keep <- which(s != 0)
    if (length(keep) == 0) next
    computed <- gmp::as.bigq(B[i, 1 + seq_along(e)][keep])
    err <- as.double(abs(computed - e[keep]) / s[keep]) * 2^53
    worst <- max(worst, err)
  }
  worst
}

set.seed(2027)
families <- list(
  "sqrt(2) everywhere" = function(n) rep(sqrt(2), n),
  "2^(1/4) everywhere" = function(n) rep(2^(1 / 4), n),
  "pi / 3 everywhere" = function(n) rep(pi / 3, n),
  # found by a search for the x[1] whose powers' roundings add up most
  "0x1.0000070fe89c0p+0 first, zeros after" = function(n) c(as.numeric("0x1.0000070fe89c0p+0"), rep(0, n - 1)),
  "uniform (0, 1)" = function(n) runif(n),
  "sqrt(2) first, uniform after" = function(n) c(sqrt(2), runif(n - 1)),
  "signs alternating, sqrt(2)" = function(n) sqrt(2) * (-1)^(1:n),
  "signs random, sqrt(2) first" = function(n) c(sqrt(2), runif(n - 1)) * sample(c(-1, 1), n, TRUE),
  "signs random, normal" = function(n) rnorm(n)
)
results <- NULL
for (n in lengths) {
  for (name in names(families)) {
    x <- families[[name]](n)
    signed <- any(x < 0)
    exact <- exact_bell(x)
    scale <- if (signed) exact_bell(abs(x)) else exact
    results <- rbind(results, data.frame(
      n = n, family = name, scale = if (signed) "B(|x|)" else "B(x)",
      units = round(units_of_error(bellPolynomials(x), exact, scale), 1)
    ))
    cat(sprintf("n = %d, %s: %.1f units of 2^-53 relative to %s\n", n, name, tail(results$units, 1),
      tail(results$scale, 1)))
  }
}
cat("\nLargest error, units of 2^-53, positive inputs relative to the entry, signed ones to B(|x|):\n")
print(xtabs(units ~ family + n, results))

# The moments functions: momentsFromCumulants() against the exact moments of
# the same double cumulants, relative to the moments of abs(kappa).
exact_moments <- function(kappa) {
  q <- gmp::as.bigq(kappa)
  m <- gmp::as.bigq(1) # m[0], m[1], ...
  for (i in seq_along(kappa)) {
    j <- seq_len(i)
    m[i + 1] <- sum(gmp::as.bigq(gmp::chooseZ(i - 1, j - 1)) * q[j] * m[i - j + 1])
  }
  m[-1]
}
cumulant_families <- list(
  "-Poisson(0.3): (-1)^j 0.3" = function(n) (-1)^(1:n) * 0.3,
  "(-1)^j sqrt(2)" = function(n) (-1)^(1:n) * sqrt(2),
  "normal" = function(n) rnorm(n),
  "uniform (-1, 1)" = function(n) runif(n, -1, 1)
)
moment_rows <- NULL
for (n in c(50L, 100L, 200L)) {
  for (name in names(cumulant_families)) {
    kappa <- cumulant_families[[name]](n)
    scale <- exact_moments(abs(kappa))
    err <- as.double(abs(gmp::as.bigq(momentsFromCumulants(kappa)) - exact_moments(kappa)) / scale) * 2^53
    moment_rows <- rbind(moment_rows, data.frame(n = n, family = name, units = round(max(err), 2)))
  }
}
cat("\nmomentsFromCumulants(): largest error, units of 2^-53 relative to momentsFromCumulants(abs(kappa)):\n")
print(xtabs(units ~ family + n, moment_rows))
