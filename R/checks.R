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

# Vector types that R coerces to double.
convertible_types <- c("logical", "integer", "double", "complex", "raw")

refuse <- function(message, call, kind) {
  stop(structure(
    class = c(paste0("quorvane_", kind, "_error"), "quorvane_error", "error", "condition"),
    list(message = message, call = call)
  ))
}

class_of <- function(x) paste(class(x), collapse = "/")

# x as an input of bellPolynomials(): a vector of a type R coerces to double,
# or a one-column matrix.  The numbers stored in a factor (its codes), a date
# (days since 1970), or an integer64 vector (integers in the bits of
# doubles) are never what they mean: such objects are refused by class, and
# classed objects that say they are numeric go on.
check_input <- function(x, name, call) {
  if (!typeof(x) %in% convertible_types) {
    refuse(sprintf("%s must be a numeric vector, not an object of class \"%s\"", name, class_of(x)), call, "type")
  }
  if (is.object(x) && (inherits(x, "integer64") || !is.numeric(x))) {
    refuse(sprintf(
      "%s must be a numeric vector, not an object of class \"%s\"; convert it to the numbers it stands for",
      name, class_of(x)
    ), call, "type")
  }
  dims <- dim(x)
  if (length(dims) > 1 && prod(dims[-1]) > 1) {
    refuse(sprintf(
      "%s has %s columns; bellPolynomials() takes one input, bellArray() one per column of a matrix",
      name, paste(dims[-1], collapse = " x ")
    ), call, "shape")
  }
  check_length(x, name, call)
}

# A series for the moments functions: numbers only.
check_series <- function(x, name, call) {
  if (!is.numeric(x) || inherits(x, "integer64")) {
    refuse(sprintf("%s must be a numeric vector, not an object of class \"%s\"", name, class_of(x)), call, "type")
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
      sprintf("a vector of length %d", length(verbose))
    } else {
      sprintf("an object of class \"%s\"", class_of(verbose))
    }
    refuse(sprintf("verbose must be TRUE, FALSE or a single number, not %s", what), call, "type")
  }
}

# The accuracy asked for, which the trace, a record of the recurrence in
# doubles, goes with only in the default mode.
check_accuracy <- function(accuracy, verbose, call) {
  if (!is.character(accuracy) || length(accuracy) != 1 || !accuracy %in% c("recurrence", "correct")) {
    refuse("accuracy must be \"recurrence\" or \"correct\"", call, "value")
  }
  if (accuracy == "correct" && isTRUE(suppressWarnings(as.integer(verbose)) > 0)) {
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
