# The unit tests' runner, in base R, so that the tests need nothing beyond R
# and the package itself (gmp and a C compiler only widen them).
#
# Each test file is a series of test_that(description, { ... }) blocks with
# expectations inside; files named helper-*.R are sourced first, into the
# environment every test file runs in.  A failed expectation is recorded and
# the block goes on; an error ends the block and is recorded as a failure; a
# skip ends the block and is recorded with its reason.
#
#   run_unit_tests(dir, files = NULL)   every test-*.R of dir, or the topics
#                                      named (test-<topic>.R); returns the
#                                      results invisibly and stops when any
#                                      test failed or none ran

unit <- new.env()
unit$results <- NULL # one row per block: file, test, expectations, failures, skipped, messages
unit$dir <- "."

record <- function(ok, message) {
  unit$expectations <- unit$expectations + 1L
  if (!ok) unit$failures <- c(unit$failures, message)
  invisible(ok)
}

what <- function(label, expr) {
  if (!is.null(label)) {
    return(label)
  }
  text <- paste(deparse(expr, width.cutoff = 60), collapse = " ")
  if (nchar(text) > 70) paste0(substr(text, 1, 67), "...") else text
}

# The first difference between two objects, for a failure message.
first_difference <- function(object, expected) {
  if (!identical(typeof(object), typeof(expected))) {
    return(sprintf("type %s, expected %s", typeof(object), typeof(expected)))
  }
  if (!identical(attributes(object), attributes(expected))) {
    return(paste("attributes differ:", paste(all.equal(attributes(expected), attributes(object)), collapse = "; ")))
  }
  if (length(object) != length(expected)) {
    return(sprintf("length %d, expected %d", length(object), length(expected)))
  }
  if (is.atomic(object)) {
    same <- mapply(identical, as.list(object), as.list(expected))
    at <- which(!same)
    if (length(at) > 0) {
      return(sprintf("%d of %d elements differ; the first, [%d]: %s, expected %s", length(at), length(object),
        at[1], format(object[[at[1]]], digits = 17), format(expected[[at[1]]], digits = 17)))
    }
  }
  "the objects differ"
}

test_path <- function(...) file.path(unit$dir, ...)

skip <- function(message = "skipped") {
  stop(structure(class = c("unit_skip", "condition"), list(message = message, call = NULL)))
}
skip_if_not <- function(condition, message = NULL) {
  if (!isTRUE(condition)) skip(if (is.null(message)) paste(deparse(substitute(condition)), "is not TRUE") else message)
}
skip_if_not_installed <- function(package) {
  if (!requireNamespace(package, quietly = TRUE)) skip(paste(package, "is not installed"))
}
# The longer tests, and those that build native code, run where NOT_CRAN is
# "true" (tools/test.sh sets it), as with the usual convention.
skip_on_cran <- function() {
  if (!identical(Sys.getenv("NOT_CRAN"), "true") && !interactive()) skip("on CRAN")
}
skip_on_os <- function(os) {
  if (tolower(Sys.info()[["sysname"]]) %in% os || .Platform$OS.type %in% os) skip(paste("on", os))
}

expect_true <- function(object, label = NULL, info = NULL) {
  record(isTRUE(object), paste(what(label, substitute(object)), "is not TRUE", info))
}
expect_false <- function(object, label = NULL, info = NULL) {
  record(isFALSE(object), paste(what(label, substitute(object)), "is not FALSE", info))
}
expect_identical <- function(object, expected, label = NULL, info = NULL) {
  ok <- identical(object, expected)
  record(ok, if (!ok) paste0(what(label, substitute(object)), ": ", first_difference(object, expected), " ", info))
}
expect_equal <- function(object, expected, tolerance = sqrt(.Machine$double.eps), label = NULL, info = NULL) {
  same <- all.equal(expected, object, tolerance = tolerance, check.attributes = TRUE)
  record(isTRUE(same), paste0(what(label, substitute(object)), ": ", paste(same, collapse = "; "), " ", info))
}
expect_s3_class <- function(object, class, label = NULL) {
  record(all(class %in% class(object)), sprintf("%s is of class %s, not all of %s", what(label, substitute(object)),
    paste(class(object), collapse = "/"), paste(class, collapse = "/")))
}
expect_setequal <- function(object, expected, label = NULL) {
  record(setequal(object, expected), paste(what(label, substitute(object)), "has other elements than expected"))
}
expect_length <- function(object, n, label = NULL) {
  record(length(object) == n, sprintf("%s has length %d, not %d", what(label, substitute(object)), length(object), n))
}
expect_lt <- function(object, expected, label = NULL) {
  record(isTRUE(object < expected), sprintf("%s is %s, not below %s", what(label, substitute(object)),
    format(object, digits = 6), format(expected, digits = 6)))
}
expect_gt <- function(object, expected, label = NULL) {
  record(isTRUE(object > expected), sprintf("%s is %s, not above %s", what(label, substitute(object)),
    format(object, digits = 6), format(expected, digits = 6)))
}

# An error whose message matches `regexp` (with grepl's `fixed` and other
# arguments) and which inherits from `class`; the condition, invisibly.
expect_error <- function(object, regexp = NULL, class = NULL, ..., label = NULL, info = NULL) {
  label <- what(label, substitute(object))
  condition <- tryCatch({
    object
    NULL
  }, error = function(e) e)
  if (is.null(condition)) {
    record(FALSE, paste(label, "gave no error", info))
  } else if (!is.null(class) && !inherits(condition, class)) {
    record(FALSE, sprintf("%s: an error of class %s, not %s: %s", label,
      paste(class(condition), collapse = "/"), class, conditionMessage(condition)))
  } else if (!is.null(regexp) && !grepl(regexp, conditionMessage(condition), ...)) {
    record(FALSE, sprintf("%s: the message \"%s\" does not match \"%s\" %s", label,
      conditionMessage(condition), regexp, if (is.null(info)) "" else info))
  } else {
    record(TRUE, "")
  }
  invisible(condition)
}

# No output, message or warning.
expect_silent <- function(object, label = NULL) {
  label <- what(label, substitute(object))
  said <- character(0)
  output <- utils::capture.output(withCallingHandlers({
    object
    invisible(NULL)
  },
    warning = function(w) {
      said <<- c(said, paste("warning:", conditionMessage(w)))
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      said <<- c(said, paste("message:", conditionMessage(m)))
      invokeRestart("muffleMessage")
    }
  ))
  said <- c(said, if (length(output) > 0) paste("output:", output[1]))
  record(length(said) == 0, paste(label, "was not silent:", paste(said, collapse = "; ")))
}

test_that <- function(description, code) {
  unit$expectations <- 0L
  unit$failures <- character(0)
  skipped <- NA_character_
  env <- new.env(parent = parent.frame())
  tryCatch(
    withCallingHandlers(eval(substitute(code), env), warning = function(w) {
      unit$failures <- c(unit$failures, paste("warning:", conditionMessage(w)))
      invokeRestart("muffleWarning")
    }),
    unit_skip = function(s) skipped <<- conditionMessage(s),
    error = function(e) {
      unit$failures <- c(unit$failures, paste("error:", conditionMessage(e),
        if (!is.null(conditionCall(e))) paste("in", deparse(conditionCall(e))[1])))
    }
  )
  unit$results <- rbind(unit$results, data.frame(
    file = unit$file, test = description, expectations = unit$expectations,
    failures = length(unit$failures), skipped = skipped,
    messages = paste(unit$failures, collapse = "\n"), stringsAsFactors = FALSE
  ))
  status <- if (length(unit$failures) > 0) "FAILED" else if (!is.na(skipped)) "skipped" else "ok"
  cat(sprintf("  %-7s %s%s\n", status, description, if (!is.na(skipped)) paste0(" (", skipped, ")") else ""))
  if (length(unit$failures) > 0) cat(paste0("          ", unit$failures, collapse = "\n"), "\n", sep = "")
  invisible(length(unit$failures) == 0)
}

run_unit_tests <- function(dir, files = NULL) {
  unit$dir <- dir
  unit$results <- NULL
  shared <- new.env(parent = globalenv())
  for (helper in sort(list.files(dir, "^helper-.*[.]R$", full.names = TRUE))) sys.source(helper, shared)
  if (is.null(files)) {
    files <- sort(list.files(dir, "^test-.*[.]R$"))
  } else {
    files <- paste0("test-", files, ".R")
  }
  started <- proc.time()[["elapsed"]]
  for (file in files) {
    unit$file <- file
    cat(file, "\n", sep = "")
    sys.source(file.path(dir, file), new.env(parent = shared))
  }
  results <- unit$results
  failed <- sum(results$failures > 0)
  skipped <- results[!is.na(results$skipped) & results$failures == 0, ]
  cat(sprintf("\n%d tests in %d files, %.0f s: %d passed, %d failed, %d skipped\n", nrow(results), length(files),
    proc.time()[["elapsed"]] - started, nrow(results) - failed - nrow(skipped), failed, nrow(skipped)))
  if (nrow(skipped) > 0) {
    reasons <- table(skipped$skipped)
    cat(sprintf("  skipped (%d): %s\n", reasons, names(reasons)), sep = "")
  }
  if (failed > 0) {
    bad <- results[results$failures > 0, ]
    cat("\nFailed:\n", sprintf("  %s: %s\n%s\n", bad$file, bad$test, gsub("(^|\n)", "\\1      ", bad$messages)),
      sep = "")
    stop(sprintf("%d of %d tests failed", failed, nrow(results)), call. = FALSE)
  }
  if (nrow(results) == nrow(skipped)) stop("no test ran: every one was skipped", call. = FALSE)
  invisible(results)
}
