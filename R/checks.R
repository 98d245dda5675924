# Argument checks shared by every exported function.  Every refusal is an R
# error of class "quorvane_error", with a subclass for its kind
# ("quorvane_type_error", "quorvane_length_error", "quorvane_shape_error",
# "quorvane_value_error", "quorvane_unavailable_error"),
# that names the argument and keeps the call of the exported function.

# The longest input: the recurrence for n elements needs the binomial
# coefficients of rows up to n - 1, and row 1029 of Pascal's triangle is the
# last whose central coefficient, C(1029, 514) ~ 1.4e308, is below the
# largest double.  (The compiled code states the same limit for callers of
# its registered routines.)
max_length <- 1030L

# From this length on, a single matrix is computed on the threads of
# getOption("Quorvane.threads"): shorter ones take too little time to share.
first_threaded_length <- 384L
# The same on the log scale, where the rows cost more and share sooner (the
# compiled code's first length for panels).
first_threaded_log_length <- 200L

# The input policy of every exported function, for its numeric arguments:
# - logical, integer, double and raw vectors convert to doubles, as
#   as.double() converts them (TRUE is 1, a raw byte its value);
# - complex numbers are refused: their imaginary parts would be lost;
# - objects whose stored numbers are not their values (factors, dates,
#   integer64) are refused by class; other classed numbers (a table, a
#   difftime) go on as their numbers;
# - a one-dimensional array or a one-column matrix is a vector; a series
#   (bellPolynomials(), the moments functions) has one column, the inputs
#   of bellArray() and faaDiBruno() one per column.
convertible_types <- c("logical", "integer", "double", "raw")

refuse <- function(message, call, kind) {
  stop(structure(
    class = c(paste0("quorvane_", kind, "_error"), "quorvane_error", "error", "condition"),
    list(message = message, call = call)
  ))
}

# What an object is, in the words users know: "a character matrix", "a
# list", "a complex vector", 'an object of class "Date"'.
describe <- function(x) {
  if (is.null(x)) {
    return("NULL")
  }
  if (is.data.frame(x)) {
    return("a data frame")
  }
  if (is.factor(x)) {
    return("a factor")
  }
  if (is.object(x)) {
    return(sprintf("an object of class \"%s\"", paste(class(x), collapse = "/")))
  }
  if (is.function(x)) {
    return("a function")
  }
  type <- typeof(x)
  if (type %in% c("list", "environment", "symbol", "language", "externalptr", "S4")) {
    return(switch(type, list = "a list", environment = "an environment", symbol = "a name",
      language = "a call", externalptr = "an external pointer", S4 = "an S4 object"))
  }
  kind <- switch(type, double = "numeric", character = "character", logical = "logical", integer = "integer",
    complex = "complex", raw = "raw", type)
  shape <- if (is.matrix(x)) "matrix" else if (is.array(x)) "array" else "vector"
  article <- if (grepl("^[aeiou]", kind)) "an" else "a"
  paste(article, kind, shape)
}

# Refuses what the policy above refuses, and a missing argument; `what` is
# the noun of the message ("numeric vector").
check_type <- function(x, name, call, what) {
  if (!typeof(x) %in% convertible_types) {
    hint <- if (is.complex(x)) "; take Re() or Mod() of it" else ""
    refuse(sprintf("%s must be a %s, not %s%s", name, what, describe(x), hint), call, "type")
  }
  if (is.object(x) && (inherits(x, "integer64") || !is.numeric(x) && !is.logical(x))) {
    refuse(sprintf("%s must be a %s, not %s; convert it to the numbers it stands for", name, what, describe(x)),
      call, "type")
  }
}

# A refusal for an argument not given.
check_given <- function(given, name, call) {
  if (!given) refuse(sprintf("%s is missing, with no default", name), call, "missing")
}

# x as a series: a vector, a one-dimensional array or a one-column matrix
# of numbers; several columns are refused with `several`, which says what
# to do instead.
check_input <- function(x, name, call, several = "bellArray() takes one input per column of a matrix") {
  check_type(x, name, call, "numeric vector")
  dims <- dim(x)
  if (length(dims) > 1 && prod(dims[-1]) > 1) {
    refuse(sprintf("%s has %s columns; %s", name, paste(dims[-1], collapse = " x "), several), call, "shape")
  }
  check_length(x, name, call)
}

# Refuses more than max_length elements (lengths may pass the integer range).
check_length <- function(x, name, call) {
  if (length(x) > max_length) {
    refuse(sprintf("%s has %.0f elements; at most %d are supported", name, length(x), max_length), call, "length")
  }
}

# The trace switch: TRUE, FALSE, or a single number (above 0 for the trace).
check_switch <- function(verbose, call) {
  if (!(is.logical(verbose) || is.numeric(verbose)) || is.object(verbose) || length(verbose) != 1) {
    what <- if (length(verbose) != 1 && (is.logical(verbose) || is.numeric(verbose))) {
      sprintf("a vector of length %.0f", length(verbose))
    } else {
      describe(verbose)
    }
    refuse(sprintf("verbose must be TRUE, FALSE or a single number, not %s", what), call, "type")
  }
}

# The accuracy asked for, which the trace, a record of the recurrence in
# doubles, goes with only in the default mode.
# Matched as match.arg() matches: "cor" is "correct".
check_accuracy <- function(accuracy, verbose, call) {
  # a value in full and no trace, the common case, takes two tests: the
  # rest costs a short correctly rounded call a few per cent
  if (!(identical(accuracy, "correct") || identical(accuracy, "recurrence"))) {
    if (!is.character(accuracy) || length(accuracy) != 1 || is.na(accuracy) ||
      is.na(accuracy <- pmatch(accuracy, c("recurrence", "correct")))) {
      refuse("accuracy must be \"recurrence\" or \"correct\"", call, "value")
    }
    accuracy <- c("recurrence", "correct")[accuracy]
  }
  if (accuracy == "correct" && !identical(verbose, FALSE) && isTRUE(suppressWarnings(as.integer(verbose)) > 0)) {
    refuse("verbose = TRUE traces the recurrence in doubles; it cannot be combined with accuracy = \"correct\"",
      call, "value")
  }
  if (accuracy == "correct" && !correct_rounding_available()) {
    refuse(paste(
      "accuracy = \"correct\" needs the GNU MPFR library, which this installation of Quorvane was built",
      "without; install MPFR (Debian: libmpfr-dev) and reinstall Quorvane"
    ), call, "unavailable")
  }
  accuracy
}

# expr, a call of a routine whose result is `size` doubles (a string such as
# "1031 x 1031 x 5000"), with R's failure to allocate it, or the native
# code's to allocate its working space, refused as a quorvane_memory_error.
# Other errors, and interrupts, go on as they are.
refusing_memory_failures <- function(expr, size, count, call) {
  refuse_memory <- function() {
    refuse(sprintf("not enough memory: the result has %s doubles (%s)",
      size, format_bytes(8 * count)), call, "memory")
  }
  # A 32-bit R cannot address a vector of 2^31 elements or more: say so
  # before R says "too many elements specified".
  if (count > longest_vector()) {
    refuse_memory()
  }
  withCallingHandlers(expr, error = function(e) {
    if (is_memory_failure(e)) {
      refuse_memory()
    }
  })
}

# The compiled code's refusal of working memory it could not get (a
# std::bad_alloc), with the call of the package's function that was running.
refuse_working_memory <- function() {
  exported <- getNamespaceExports("Quorvane")
  call <- NULL
  for (candidate in rev(sys.calls())) {
    head <- candidate[[1]]
    name <- if (is.name(head)) as.character(head) else if (is.call(head) && length(head) == 3) as.character(head[[3]])
    if (length(name) == 1 && name %in% exported) {
      call <- candidate
      break
    }
  }
  refuse("not enough memory for the computation's working space", call, "memory")
}

# The most elements one vector can have in this build of R.
longest_vector <- function() {
  if (.Machine$sizeof.pointer >= 8) 2^52 else .Machine$integer.max
}

# R's messages for a vector it cannot allocate, in the language R speaks.
is_memory_failure <- function(e) {
  if (inherits(e, "std::bad_alloc")) {
    return(TRUE)
  }
  prefixes <- sub(" *%.*$", "", c(
    gettext("cannot allocate vector of size %0.1f Gb", domain = "R"),
    gettext("cannot allocate vector of length %lld", domain = "R"),
    gettext("vector memory exhausted (limit reached?)", domain = "R")
  ))
  any(startsWith(conditionMessage(e), prefixes))
}

format_bytes <- function(bytes) {
  units <- c("bytes", "kB", "MB", "GB", "TB", "PB")
  power <- max(0, min(length(units) - 1, floor(log(bytes, 1000))))
  if (power == 0) sprintf("%.0f bytes", bytes) else sprintf("%.1f %s", bytes / 1000^power, units[power + 1])
}

# The number of threads of the functions of many columns, of long single
# matrices and of the correct mode:
# getOption("Quorvane.threads"), by default half the usable cores, at most
# OMP_THREAD_LIMIT, and at most 2 where R CMD check limits the cores.
thread_count <- function(call) {
  threads <- getOption("Quorvane.threads")
  if (is.null(threads)) {
    return(default_threads())
  }
  if (!is.numeric(threads) || length(threads) != 1 || is.na(threads) || threads < 1 ||
    threads != round(threads) || threads > 1024) {
    refuse(sprintf("the option Quorvane.threads must be a whole number from 1 to 1024, not %s",
      if (is.numeric(threads) && length(threads) == 1) format(threads) else describe(threads)), call, "value")
  }
  as.integer(threads)
}

default_threads <- function() {
  cores <- processor_cores()
  threads <- if (is.na(cores)) 1L else max(1L, cores %/% 2L)
  env <- Sys.getenv(c("OMP_THREAD_LIMIT", "_R_CHECK_LIMIT_CORES_"), names = FALSE)
  if (nzchar(env[[1]])) {
    limit <- suppressWarnings(as.integer(env[[1]]))
    if (!is.na(limit) && limit >= 1) {
      threads <- min(threads, limit)
    }
  }
  if (nzchar(env[[2]]) && !identical(tolower(env[[2]]), "false")) {
    threads <- min(threads, 2L)
  }
  as.integer(threads)
}

# The cores this process may run on (its CPU affinity and cgroup quota,
# where the system tells), asked of the system by the compiled code: nothing
# is loaded, and nothing random drawn, at call time.
# Asked once: reading the quota costs a short call much of its time.
processor_cores <- local({
  cores <- NULL
  function() {
    if (is.null(cores)) {
      cores <<- .Call(`_Quorvane_usableCores`)
    }
    cores
  }
})
