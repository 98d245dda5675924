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
cat("native calls: done\n")
