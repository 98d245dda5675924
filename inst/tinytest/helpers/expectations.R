# Expectations beyond tinytest's own, each recorded as one result, with what
# failed in its info.

# No output, no message and no warning (tinytest's expect_silent() lets
# output through).
expect_quiet <- function(current, info = NA_character_) {
  said <- character(0)
  output <- utils::capture.output(withCallingHandlers({
    current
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
  expect_identical(said, character(0), info = info)
}

# An error, as expect_error() takes it (pattern, class, and grepl()'s
# arguments such as fixed = TRUE); the error itself, or NULL when there was
# none, for further checks.
expect_error_object <- function(current, pattern = ".*", class = "error", info = NA_character_, ...) {
  if (is.na(info)) info <- one_line(substitute(current))
  condition <- tryCatch({
    current
    NULL
  }, error = identity)
  expect_error(if (!is.null(condition)) stop(condition), pattern = pattern, class = class, info = info, ...)
  invisible(condition)
}

# An object of all these classes (expect_inherits() asks for any of them).
expect_classes <- function(current, classes, info = NA_character_) {
  expect_true(all(classes %in% class(current)), info = paste(c(
    sprintf("%s is of class %s, not all of %s", one_line(substitute(current)), paste(class(current), collapse = "/"),
      paste(classes, collapse = "/")),
    if (!is.na(info)) info
  ), collapse = "; "))
}

expect_lt <- function(current, bound, info = NA_character_) {
  expect_true(isTRUE(current < bound), info = paste(c(
    sprintf("%s is %s, not below %s", one_line(substitute(current)), paste(format(current, digits = 6), collapse = " "),
      format(bound, digits = 6)),
    if (!is.na(info)) info
  ), collapse = "; "))
}

expect_gt <- function(current, bound, info = NA_character_) {
  expect_true(isTRUE(current > bound), info = paste(c(
    sprintf("%s is %s, not above %s", one_line(substitute(current)), paste(format(current, digits = 6), collapse = " "),
      format(bound, digits = 6)),
    if (!is.na(info)) info
  ), collapse = "; "))
}

expect_setequal <- function(current, target, info = NA_character_) {
  expect_true(setequal(current, target), info = paste(c(
    sprintf("%s has other elements than expected: %s", one_line(substitute(current)),
      paste(c(setdiff(current, target), setdiff(target, current)), collapse = ", ")),
    if (!is.na(info)) info
  ), collapse = "; "))
}

# An R object as one line of text, for an info.
one_line <- function(x) paste(deparse(x, width.cutoff = 500L), collapse = " ")
