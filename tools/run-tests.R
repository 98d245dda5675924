# The unit tests of inst/tinytest, run by tinytest file by file against the
# package R finds (tools/test.sh installs it into a temporary library and
# points R_LIBS there), for tools/test.sh and tools/check.sh.
#
#   Rscript tools/run-tests.R [topic ...]
#
# A topic is a file's name without "test-" and ".R": `moments` runs
# test-moments.R and the files of the moments tests that need more
# (test-moments-gmp.R; the others end in -mpfr, -long and -native); no topic
# runs every file.  The longer tests run where NOT_CRAN is "true".
#
# A file whose tests need what is missing ends at its top (exit_file()); a
# test that needs it for a part says so (skip_rest_unless() of
# helpers/skips.R) and leaves that part.  Both are listed with their reasons
# at the end, with the failures; a warning in a test counts as a failure, and
# an error ends its file there.  The exit status is 0 only when no test
# failed and at least one test ran.

args <- commandArgs(trailingOnly = TRUE)
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
dir <- normalizePath(file.path(dirname(script), "..", "inst", "tinytest"))
at_home <- identical(Sys.getenv("NOT_CRAN"), "true")
needs <- c("gmp", "mpfr", "long", "native")

every_file <- sort(list.files(dir, "^test.*[.][rR]$"))
files <- if (length(args) == 0) every_file else unique(unlist(lapply(args, function(topic) {
  named <- intersect(c(paste0("test-", topic, ".R"), sprintf("test-%s-%s.R", topic, needs)), every_file)
  if (length(named) == 0) stop("no test file for the topic '", topic, "' in ", dir, call. = FALSE)
  named
})))

suppressPackageStartupMessages(library(Quorvane))

# The tests of a file, each the top-level local({ ... }) block under the
# comment that describes it: first and last lines, and description.
tests_of <- function(path) {
  exprs <- parse(path, keep.source = TRUE)
  lines <- readLines(path, warn = FALSE)
  refs <- attr(exprs, "srcref")
  is_test <- vapply(exprs, function(e) is.call(e) && identical(e[[1]], as.name("local")), NA)
  first <- vapply(refs[is_test], function(r) r[[1]], 0L)
  last <- vapply(refs[is_test], function(r) r[[3]], 0L)
  description <- vapply(first, function(at) {
    above <- at - 1L
    while (above >= 1L && grepl("^#", lines[above])) above <- above - 1L
    paste(sub("^# ?", "", lines[seq_len(at - 1L - above) + above]), collapse = " ")
  }, "")
  data.frame(first = first, last = last, test = description, stringsAsFactors = FALSE)
}

# The test of a file's `tests` at a line of it, for the listings.
test_at <- function(tests, line) {
  at <- which(tests$first <= line & tests$last >= line)
  if (length(at) == 1) sprintf("\"%s\"", tests$test[at]) else sprintf("line %d", line)
}

# tinytest keeps the file's results and the line of the expression it is
# evaluating in its run_test_file()'s frame, where a handler can read them.
tinytest_output <- function() {
  for (n in rev(seq_len(sys.nframe()))) {
    if (identical(sys.function(n), tinytest::run_test_file)) {
      return(tryCatch(get("o", envir = sys.frame(n), inherits = FALSE), error = function(e) NULL))
    }
  }
  NULL
}
# (NA where another version of tinytest keeps it elsewhere: the listings
# then name files, not tests.)
current_line <- function() {
  o <- tinytest_output()
  line <- tryCatch(as.integer(o$fst), error = function(e) integer(0))
  if (length(line) == 1) line else NA_integer_
}

# exit_file() returns its reason to tinytest, which prints it but does not
# keep it; the runner notes it, and the line, on the way.
state <- new.env()
note_exit <- function(reason) {
  state$exit <- list(reason = reason, line = current_line())
}
traced <- tryCatch({
  invisible(suppressMessages(trace("exit_file", where = asNamespace("tinytest"), print = FALSE,
    tracer = bquote(.(note_exit)(msg)))))
  TRUE
}, error = function(e) FALSE)
if (!traced) cat("tinytest", format(utils::packageVersion("tinytest")), "hides why files end: skips are not listed\n")

run_file <- function(file) {
  state$exit <- NULL
  skips <- data.frame(line = integer(0), reason = character(0), stringsAsFactors = FALSE)
  warnings <- data.frame(line = integer(0), message = character(0), stringsAsFactors = FALSE)
  error <- NULL
  partial <- list()
  results <- tryCatch(withCallingHandlers(
    tinytest::run_test_file(file.path(dir, file), at_home = at_home, verbose = 1, color = FALSE),
    quorvane_skip = function(s) {
      skips[nrow(skips) + 1, ] <<- list(current_line(), s$reason)
      invokeRestart("muffleMessage")
    },
    warning = function(w) {
      warnings[nrow(warnings) + 1, ] <<- list(current_line(), conditionMessage(w))
      invokeRestart("muffleWarning")
    },
    error = function(e) {
      o <- tinytest_output()
      if (!is.null(o)) partial <<- o$gimme()
      error <<- list(line = current_line(), message = conditionMessage(e))
    }
  ), error = function(e) NULL)
  if (!is.null(error)) cat(sprintf("%s stopped at an error: %s\n", file, error$message))
  if (is.null(results)) results <- partial
  # The results that passed are only counted: each holds the calls it was
  # made in, which the tests that come later need not carry along.
  passes <- vapply(results, isTRUE, NA)
  list(file = file, tests = tests_of(file.path(dir, file)), passed = sum(passes), failed = results[!passes],
    exit = state$exit, skips = skips, warnings = warnings, error = error)
}

started <- proc.time()[["elapsed"]]
runs <- lapply(files, run_file)
elapsed <- proc.time()[["elapsed"]] - started

# What became of each test: passed, failed, skipped (in part or because its
# file ended before it) or not run (after an error in its file).
failures <- character(0)
skipped <- character(0)
counts <- c(passed = 0, failed = 0, skipped = 0, "not run" = 0)
results <- c(passed = 0, failed = 0)
for (run in runs) {
  tests <- run$tests
  status <- rep("passed", nrow(tests))
  line_of <- function(line) {
    at <- match(TRUE, tests$first <= line & tests$last >= line)
    if (is.na(at)) integer(0) else at
  }
  if (!is.null(run$exit)) {
    after <- if (is.na(run$exit$line)) rep(TRUE, nrow(tests)) else tests$first > run$exit$line
    status[after] <- "skipped"
    if (any(after)) {
      skipped <- c(skipped, sprintf("%s (%d %s): %s", run$file, sum(after), if (sum(after) == 1) "test" else "tests",
        run$exit$reason))
    }
  }
  for (k in seq_len(nrow(run$skips))) {
    status[line_of(run$skips$line[k])] <- "skipped"
    skipped <- c(skipped, sprintf("%s, %s: %s", run$file, test_at(tests, run$skips$line[k]), run$skips$reason[k]))
  }
  results <- results + c(run$passed, length(run$failed))
  for (r in run$failed) {
    status[line_of(attr(r, "fst"))] <- "failed"
    failures <- c(failures, paste0(run$file, ", ", test_at(tests, attr(r, "fst")), ":\n", format(r, type = "long")))
  }
  for (k in seq_len(nrow(run$warnings))) {
    status[line_of(run$warnings$line[k])] <- "failed"
    failures <- c(failures, sprintf("%s, %s: a warning: %s", run$file, test_at(tests, run$warnings$line[k]),
      run$warnings$message[k]))
  }
  if (!is.null(run$error)) {
    if (!is.na(run$error$line)) status[tests$first > run$error$line] <- "not run"
    status[line_of(run$error$line)] <- "failed"
    failures <- c(failures, sprintf("%s, %s: an error, which ended the file there: %s", run$file,
      test_at(tests, run$error$line), run$error$message))
  }
  counts <- counts + as.vector(table(factor(status, levels = names(counts))))
}

cat(sprintf("\n%d tests in %d files, %.0f s: %d passed, %d failed, %d skipped%s; %d results, %d failed\n",
  sum(counts), length(runs), elapsed, counts[["passed"]], counts[["failed"]], counts[["skipped"]],
  if (counts[["not run"]] > 0) sprintf(", %d not run", counts[["not run"]]) else "",
  sum(results), results[["failed"]]))
if (length(skipped) > 0) cat("Skipped:\n", paste0("  ", skipped, "\n"), sep = "")
if (length(failures) > 0) {
  cat("\nFailed:\n", paste0(gsub("(^|\n)", "\\1  ", failures), "\n"), sep = "")
  quit(status = 1)
}
if (counts[["passed"]] == 0) {
  cat("no test ran: every one was skipped\n")
  quit(status = 1)
}
