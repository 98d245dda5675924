# The series layer against FLINT's arb (Debian: libflint-arb-dev), in one
# run on this machine: the time of each task in the package's default mode
# next to arb's at 53 bits and at the least precision, doubling from 53,
# whose ball keeps 15 digits (50 bits) of the last coefficient; and the
# accuracy of every coefficient against arb at a precision far beyond it
# (its midpoints' logarithms), as the largest error of the coefficients'
# logarithms (their relative error) in units of 2^-53.  Where arb is not
# installed, the package's times alone.  Run from the package root:
#   Rscript bench/series.R [n ...]      (default: 1000)
library(Quorvane)
lengths <- as.integer(commandArgs(trailingOnly = TRUE))
if (length(lengths) == 0) lengths <- 1000L

# arb's side, a small C program (bench/arb_series.c), built here
arb <- local({
  exe <- file.path(tempdir(), "arb_series")
  cc <- Sys.getenv("CC", "cc")
  flags <- "-O2 -I/usr/include/flint bench/arb_series.c -lflint-arb -lflint -lmpfr -lgmp"
  ok <- (file.exists("/usr/include/arb_poly.h") || file.exists("/usr/include/flint/arb_poly.h")) &&
    system(paste(cc, "-o", shQuote(exe), flags), ignore.stdout = TRUE, ignore.stderr = TRUE) == 0
  if (ok) exe else NULL
})
if (is.null(arb)) cat("arb is not installed (libflint-arb-dev): the package's times alone\n")

arb_time <- function(task, n, prec, reps = 3) {
  out <- system2(arb, c("time", task, n, prec, reps), stdout = TRUE)
  v <- as.numeric(strsplit(out, " ")[[1]])
  list(ms = v[1], bits = v[2])
}

arb_logs <- function(task, n, prec) {
  out <- system2(arb, c("logs", task, n, prec), stdout = TRUE)
  v <- do.call(rbind, lapply(strsplit(out, " "), as.numeric))
  list(L = v[, 1], sign = v[, 2])
}

median_ms <- function(f, reps = 5) {
  times <- vapply(seq_len(reps), function(r) system.time(f())[["elapsed"]], numeric(1))
  median(times) * 1000
}

tasks <- list(
  expsin = function(n) exp(sin(taylorVariable(0.3, n))),
  revert = function(n) revert(taylor(c(0, 1 / seq_len(n)))),
  compose = function(n) compose(taylor(1 / seq_len(n + 1)), taylor(c(0, 1 / seq_len(n))))
)

rows <- list()
for (n in lengths) {
  for (task in names(tasks)) {
    options(Quorvane.threads = 1L)
    ours <- median_ms(function() tasks[[task]](n), reps = if (task == "expsin") 5 else 3)
    s <- tasks[[task]](n)
    row <- data.frame(task = task, n = n, package_ms = signif(ours, 3))
    if (!is.null(arb)) {
      at53 <- arb_time(task, n, 53)
      prec <- 53
      repeat {
        kept <- arb_time(task, n, prec)
        if (kept$bits >= 50 || prec >= 2^16) break
        prec <- prec * 2
      }
      reference <- arb_logs(task, n, max(4 * prec, 1024))
      L <- coef(s, log = TRUE)
      shown <- is.finite(reference$L) & is.finite(L)
      units <- max(abs(L[shown] - reference$L[shown])) * 2^53
      row <- cbind(row, data.frame(arb53_ms = signif(at53$ms, 3), arb53_bits = at53$bits,
        arb15_ms = signif(kept$ms, 3), arb15_prec = prec, over_arb53 = signif(at53$ms / ours, 3),
        over_arb15 = signif(kept$ms / ours, 3), worst_units = signif(units, 3),
        signs_agree = all(attr(L, "sign")[shown] == reference$sign[shown])))
    }
    rows[[length(rows) + 1]] <- row
  }
}
cat(sprintf("%s, %s, %s\n", sub("^model name\\s*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"),
  value = TRUE)[1]), R.version.string, format(Sys.Date())))
cat("Series tasks, one thread: the package's default mode against arb (ms; bits of the last coefficient's ball;\n")
cat("worst_units: the largest error of a coefficient's logarithm, units of 2^-53, against arb far beyond)\n")
print(do.call(rbind, rows), row.names = FALSE)
