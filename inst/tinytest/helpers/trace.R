# The trace of bellPolynomials(x, verbose) as lines, with its result.
trace_of <- function(x, verbose = 1L) {
  file <- tempfile()
  on.exit(unlink(file))
  sink(file)
  result <- tryCatch(bellPolynomials(x, verbose), finally = sink())
  list(lines = readLines(file), result = result)
}
