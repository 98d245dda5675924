# The package's native calls in one script, for memory checkers: inputs of
# every length and kind, the trace, the error paths.
library(Quorvane)
set.seed(1)
for (n in c(0:10, 31, 67, 68, 101, 102, 300, 1030)) {
  invisible(bellPolynomials(rnorm(n)))
  invisible(bellPolynomials(c(Inf, NaN, NA, -0, rnorm(n))[seq_len(n)]))
}
invisible(bellPolynomials(1:20))
invisible(capture.output(bellPolynomials(rnorm(8), verbose = TRUE)))
sink(tempfile())
invisible(bellPolynomials(rep(1, 101), verbose = 1L))
sink()
for (bad in list(list("a", 0L), list(1, c(1, 2)), list(1, "a"), list(rep(1, 1031), 0L), list(NULL, NULL))) {
  stopifnot(inherits(try(bellPolynomials(bad[[1]], bad[[2]]), silent = TRUE), "try-error"))
}
invisible(bellArray(matrix(rnorm(40 * 6), 40)))
invisible(bellArray(matrix(0, 3, 0)))
invisible(faaDiBruno(matrix(rnorm(9 * 4), 9), matrix(rnorm(8 * 4), 8)))
stopifnot(inherits(try(faaDiBruno(1:3, 1:3), silent = TRUE), "try-error"))
if (!inherits(try(bellPolynomials(1, accuracy = "correct"), silent = TRUE), "try-error")) {
  invisible(bellPolynomials(c(1, 1 + 2^-27, -0.75 * (1 + 2^-26), 1, rnorm(20)), accuracy = "correct"))
  invisible(bellPolynomials(c(1e-200, 1e300, 1, 1, NA, Inf), accuracy = "correct"))
}
# the log scale, the named numbers, the ordinary polynomials, the moments
invisible(bellPolynomials(structure(rnorm(40), sign = sign(rnorm(40))), log = TRUE))
invisible(faaDiBruno(rep(0, 31), rnorm(30), log = TRUE))
invisible(momentsFromCumulants(rnorm(30), log = TRUE))
for (f in list(stirling1, stirling2, lahNumbers, bellNumbers)) {
  invisible(f(300))
  invisible(f(120, log = TRUE))
}
invisible(ordinaryBell(rnorm(40)))
invisible(ordinaryBell(rnorm(20), log = TRUE))
invisible(momentsFromCumulants(rnorm(200)))
invisible(cumulantsFromMoments(c(rnorm(50), NA, Inf)))
# the worker threads, then their end with the library
options(Quorvane.threads = 3)
invisible(bellArray(matrix(rnorm(101 * 64), 101)))
invisible(faaDiBruno(matrix(rnorm(131 * 8), 131), matrix(rnorm(130 * 8), 130)))
invisible(faaDiBruno(matrix(rnorm(41 * 300), 41), rnorm(40)))
if (!inherits(try(bellPolynomials(1, accuracy = "correct"), silent = TRUE), "try-error")) {
  invisible(completeBell(c(rnorm(30), NA), accuracy = "correct"))
  invisible(cumulantsFromMoments(rnorm(30), accuracy = "correct"))
  invisible(ordinaryBell(rnorm(25), accuracy = "correct"))
  invisible(faaDiBruno(matrix(rnorm(21 * 2), 21), rnorm(20), accuracy = "correct"))
}
library.dynam.unload("Quorvane", system.file(package = "Quorvane"))
cat("native calls: done\n")
