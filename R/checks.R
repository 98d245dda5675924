# Argument checks shared by every exported function.

# The longest input: the recurrence for n elements needs the binomial
# coefficients of rows up to n - 1, and row 1029 of Pascal's triangle is the
# last whose central coefficient, C(1029, 514) ~ 1.4e308, is below the
# largest double.  (The compiled code states the same limit for callers of
# its registered routine.)
max_length <- 1030L

# Vector types that R coerces to double.
convertible_types <- c("logical", "integer", "double", "complex", "raw")

# An error condition for the call `call` (NULL for none).
refuse <- function(message, call) stop(simpleError(message, call))

# The numbers stored in a factor (its codes), a date (days since 1970), or
# an integer64 vector (integers in the bits of doubles) are never what they
# mean.  Such objects are refused by class; plain vectors, with names or
# dimensions, and classed objects that say they are numeric go on.
# `strict` refuses whatever is not numeric, classed or not.
check_numbers <- function(x, name, call, strict = FALSE, advice = "") {
  refused <- if (strict) {
    !is.numeric(x) || inherits(x, "integer64")
  } else {
    is.object(x) && typeof(x) %in% convertible_types && (inherits(x, "integer64") || !is.numeric(x))
  }
  if (refused) {
    refuse(sprintf(
      "%s must be a numeric vector, not an object of class \"%s\"%s",
      name, paste(class(x), collapse = "/"), advice
    ), call)
  }
}

# Refuses more than max_length elements (lengths may pass the integer range).
check_length <- function(x, name, call) {
  if (length(x) > max_length) {
    refuse(sprintf("%s has %.0f elements; at most %d are supported", name, length(x), max_length), call)
  }
}
