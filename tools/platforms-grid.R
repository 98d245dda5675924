# The two halves of the cross-platform comparison (tools/platforms.sh):
#
#   Rscript platforms-grid.R run INPUTS RESULTS
#     computes bellPolynomials() of every input in INPUTS (written by
#     tools/platforms-inputs.R) with the installed Quorvane and writes the
#     matrices to RESULTS; for inputs of up to 101 elements also bellArray()
#     and faaDiBruno() of five columns made from the input by exact
#     operations, the log scale (the input taken as logarithms) and the
#     ordinary Bell polynomials; for inputs of up to 33 elements the
#     correctly rounded modes; and the named numbers of order 1030.  A
#     result the package refuses is recorded as skipped.
#
#   Rscript platforms-grid.R compare EXPECTED RESULTS [LABEL]
#     compares two such result files bit for bit, except that all NaNs are
#     one value: whether NA or NaN comes out where they meet, and the sign
#     and payload of a NaN, are the hardware's business.  Prints the number
#     of values that differ and exits with status 1 if any do.
#
# Only base R, and no floating-point arithmetic on the values: the bits are
# read and written as they are, so that the machine running this cannot
# change them.  Both files are little-endian wherever they are written:
#   "QVRESLT2", number of results (int32), then for each result the length
#   of its name and the name (int32, ASCII bytes), its number of values v
#   (int32, -1 when the package refused it) and the v doubles, column by
#   column.
args <- commandArgs(trailingOnly = TRUE)

read_int <- function(con) readBin(con, "integer", n = 1, size = 4, endian = "little")
read_name <- function(con) rawToChar(readBin(con, "raw", n = read_int(con)))
check_magic <- function(con, magic, file) {
  if (!identical(rawToChar(readBin(con, "raw", n = 8)), magic)) {
    stop(file, " is not a file of the kind expected (", magic, ")")
  }
}

# A result on the log scale as one vector: the logarithms, then the signs.
with_sign <- function(L) c(as.vector(L), as.vector(attr(L, "sign")))

run <- function(inputs_file, results_file) {
  suppressPackageStartupMessages(library(Quorvane))
  inp <- file(inputs_file, "rb")
  on.exit(close(inp), add = TRUE)
  check_magic(inp, "QVINPUT1", inputs_file)
  count <- read_int(inp)
  results <- list()
  attempt <- function(expr) tryCatch(as.vector(expr), error = function(e) e)
  for (i in seq_len(count)) {
    name <- read_name(inp)
    x <- readBin(inp, "double", n = read_int(inp), size = 8, endian = "little")
    results[[name]] <- attempt(bellPolynomials(x))
    if (length(x) >= 1 && length(x) <= 101) {
      X <- cbind(x, rev(x), -x, 2 * x, x)
      results[[paste("many", name)]] <- attempt(bellArray(X))
      results[[paste("faa", name)]] <- attempt(faaDiBruno(rbind(1, X), X))
    }
    if (length(x) <= 101) {
      # x itself as logarithms, brought within +-2^32 by exact divisions,
      # with signs of its own: no libm on the way
      logs <- x
      while (any(big <- is.finite(logs) & abs(logs) > 2^32)) logs[big] <- logs[big] / 2^64
      signs <- sign(rev(x))
      signs[is.na(signs)] <- 1
      attr(logs, "sign") <- signs
      results[[paste("log", name)]] <- attempt(with_sign(bellPolynomials(logs, log = TRUE)))
      results[[paste("ordinary", name)]] <- attempt(ordinaryBell(x))
      results[[paste("ordinary log", name)]] <- attempt(with_sign(ordinaryBell(logs, log = TRUE)))
      results[[paste("faa log", name)]] <- attempt(with_sign(faaDiBruno(logs[c(1, seq_along(x))], logs, log = TRUE)))
      results[[paste("moments log", name)]] <- attempt(with_sign(momentsFromCumulants(logs, log = TRUE)))
      results[[paste("moments", name)]] <- attempt(momentsFromCumulants(x))
      results[[paste("cumulants", name)]] <- attempt(cumulantsFromMoments(x))
    }
    if (length(x) <= 101 && all(is.finite(x))) {
      # series: every elementary function of a series made from x by exact
      # operations, a real power, a quotient, a reversion, and derivatives
      # past the doubles
      a <- taylor(c(0.25, x / 2^10))
      for (fn in c("exp", "log", "sqrt", "expm1", "log1p", "sin", "cos", "tan", "sinh", "cosh", "tanh", "asin",
        "acos", "atan")) {
        results[[paste("series", fn, name)]] <- attempt(coef(get(fn)(a)))
      }
      results[[paste("series power", name)]] <- attempt(coef(a^(1 / 3)))
      results[[paste("series quotient", name)]] <- attempt(coef(a / taylor(c(1, rev(x)))))
      results[[paste("series revert", name)]] <- attempt(coef(revert(taylor(c(0, 1, x / 2^10)))))
      results[[paste("series derivatives", name)]] <-
        attempt(with_sign(derivatives(exp(-taylorVariable(1e-3, length(x))^0.5), log = TRUE)))
    }
    if (length(x) <= 33) {
      results[[paste("correct", name)]] <- attempt(bellPolynomials(x, accuracy = "correct"))
      results[[paste("faa correct", name)]] <- attempt(faaDiBruno(c(1, -x), x, accuracy = "correct"))
      results[[paste("complete correct", name)]] <- attempt(completeBell(x, accuracy = "correct"))
      results[[paste("cumulants correct", name)]] <- attempt(cumulantsFromMoments(x, accuracy = "correct"))
      results[[paste("ordinary correct", name)]] <- attempt(ordinaryBell(x, accuracy = "correct"))
    }
  }
  # The numbers by name, whose bits come from integers and the package's
  # own logarithm.
  for (table in c("stirling1", "stirling2", "lahNumbers", "bellNumbers")) {
    f <- getExportedValue("Quorvane", table)
    results[[table]] <- attempt(f(1030))
    results[[paste(table, "log")]] <- attempt(with_sign(f(1030, log = TRUE)))
  }
  out <- file(results_file, "wb")
  on.exit(close(out), add = TRUE)
  writeBin(charToRaw("QVRESLT2"), out)
  writeBin(length(results), out, size = 4, endian = "little")
  refused <- list()
  for (name in names(results)) {
    b <- results[[name]]
    writeBin(nchar(name, type = "bytes"), out, size = 4, endian = "little")
    writeBin(charToRaw(name), out)
    if (inherits(b, "error")) {
      refused[[name]] <- conditionMessage(b)
      writeBin(-1L, out, size = 4, endian = "little")
    } else {
      writeBin(length(b), out, size = 4, endian = "little")
      writeBin(b, out, size = 8, endian = "little")
    }
  }
  cat(sprintf("platforms-grid: %d results of %d inputs on %s, %d computed\n", length(results), count,
    R.version$platform, length(results) - length(refused)))
  if (length(refused) > 0) {
    cat(sprintf("platforms-grid: skipped %d, which the package refuses (%s)\n", length(refused),
      paste(unique(unlist(refused)), collapse = "; ")))
  }
}

# A result file as a list by input name: NULL for a refused input, otherwise
# the raw bytes of its values (8 per value, little-endian) and their number.
read_results <- function(file) {
  con <- file(file, "rb")
  on.exit(close(con))
  check_magic(con, "QVRESLT2", file)
  count <- read_int(con)
  res <- list()
  for (i in seq_len(count)) {
    name <- read_name(con)
    v <- read_int(con)
    res[name] <- list(if (v >= 0) list(values = v, bytes = readBin(con, "raw", n = 8 * v)))
  }
  res
}

# Whether each value of little-endian bytes is a NaN: exponent all ones and a
# nonzero fraction.
is_nan_bits <- function(bytes) {
  b <- matrix(as.integer(bytes), nrow = 8)
  exponent <- bitwOr(bitwShiftL(bitwAnd(b[8, ], 0x7f), 4), bitwShiftR(b[7, ], 4))
  exponent == 0x7ff & (bitwAnd(b[7, ], 0x0f) != 0 | colSums(b[1:6, , drop = FALSE]) != 0)
}

hex <- function(bytes) paste(rev(as.character(bytes)), collapse = "")

compare <- function(expected_file, results_file, label) {
  expected <- read_results(expected_file)
  results <- read_results(results_file)
  if (!identical(names(expected), names(results))) stop("the two files hold different results")
  total <- 0
  differing <- 0
  nan_kinds <- 0
  skipped <- character()
  for (name in names(expected)) {
    e <- expected[[name]]
    r <- results[[name]]
    if (is.null(e) && is.null(r)) {
      skipped <- c(skipped, name)
      next
    }
    if (is.null(e) || is.null(r) || e$values != r$values) {
      cat(sprintf("  %-16s refused on one side only, or results of other sizes\n", name))
      n_values <- max(c(e$values, r$values))
      total <- total + n_values
      differing <- differing + n_values
      next
    }
    eb <- matrix(e$bytes, nrow = 8)
    rb <- matrix(r$bytes, nrow = 8)
    identical_bits <- colSums(eb != rb) == 0
    same <- identical_bits | (is_nan_bits(e$bytes) & is_nan_bits(r$bytes))
    nan_kinds <- nan_kinds + sum(same & !identical_bits)
    total <- total + length(same)
    if (!all(same)) {
      first <- which(!same)[1]
      cat(sprintf("  %-16s %6d of %7d values differ; first value %d: %s, here %s\n", name,
        sum(!same), length(same), first, hex(eb[, first]), hex(rb[, first])))
      differing <- differing + sum(!same)
    }
  }
  cat(sprintf("platforms-grid: %s: %d of %d values differ (%d results compared, %d refused;",
    label, differing, total, length(expected) - length(skipped), length(skipped)),
    sprintf("%d NaNs of another kind, not counted)\n", nan_kinds))
  differing == 0
}

if (length(args) >= 3 && args[1] == "run") {
  run(args[2], args[3])
} else if (length(args) >= 3 && args[1] == "compare") {
  label <- if (length(args) >= 4) args[4] else args[3]
  if (!compare(args[2], args[3], label)) quit(status = 1)
} else {
  stop("usage: platforms-grid.R run INPUTS RESULTS | compare EXPECTED RESULTS [LABEL]")
}
