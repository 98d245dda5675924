# Writes the inputs of the cross-platform comparison (tools/platforms.sh) to
# the file named on the command line, tools/platforms-inputs.bin by default.
#
# The inputs are made once, here, and committed as bits: R's own arithmetic
# is not the same everywhere (Debian's arm64 build contracts multiply-adds,
# so rnorm(), factorial() or cumsum() can give other last bits there), and
# only the package's results are under comparison.
#
# The file is little-endian whatever machine writes or reads it:
#   "QVINPUT1"                        8 bytes
#   number of inputs                  int32
#   then for each input:
#     length of its name, the name    int32, that many ASCII bytes
#     n, the n elements of x          int32, n doubles
#
# To compare more lengths, add them to `lengths` and run this again.  Lengths
# that the package refuses are skipped by the comparison, so the file may run
# ahead of what the package accepts.
args <- commandArgs(trailingOnly = TRUE)
out <- if (length(args) > 0) args[1] else "tools/platforms-inputs.bin"

lengths <- c(1, 2, 5, 16, 33, 66, 67, 68, 100, 101, 102, 200, 511, 1023, 1030)

RNGkind("Mersenne-Twister", "Inversion", "Rejection")
set.seed(20260501)
special <- c(0, -0, 1, -1, Inf, -Inf, NaN, NA, 5e-324, 1e-310, 1e308, -1e308)

inputs <- list()
for (n in lengths) {
  inputs[[paste("normal", n)]] <- rnorm(n)
  # Magnitudes from 1e-30 to 1e30, either sign.
  inputs[[paste("wide", n)]] <- rnorm(n) * 10^runif(n, -30, 30)
  # Special values among ordinary ones; every special value is there once the
  # vector is long enough to hold them all.
  pool <- c(special, rnorm(6))
  inputs[[paste("special", n)]] <- if (n >= length(pool)) {
    sample(c(pool, sample(pool, n - length(pool), replace = TRUE)))
  } else {
    sample(pool, n, replace = TRUE)
  }
}
# Sums of many exact terms: the Stirling numbers of both kinds, x = 1 and
# x[j] = (j - 1)!, the factorials built by repeated exact multiplication
# (rounded past 22!, and infinite past 170!).
for (n in lengths[lengths >= 101]) {
  inputs[[paste("ones", n)]] <- rep(1, n)
  inputs[[paste("factorials", n)]] <- cumprod(c(1, seq_len(n - 1)))
}
inputs[["halves 100"]] <- (1:100) / 2

con <- file(out, "wb")
writeBin(charToRaw("QVINPUT1"), con)
writeBin(length(inputs), con, size = 4, endian = "little")
for (name in names(inputs)) {
  x <- as.double(inputs[[name]])
  writeBin(nchar(name, type = "bytes"), con, size = 4, endian = "little")
  writeBin(charToRaw(name), con)
  writeBin(length(x), con, size = 4, endian = "little")
  writeBin(x, con, size = 8, endian = "little")
}
close(con)
cat("platforms-inputs:", length(inputs), "inputs written to", out, "\n")
