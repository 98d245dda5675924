# A slow, plainly correct reference: the recurrence term by term in R's own
# arithmetic, with the binomial coefficients from exact integers.

# Rows 0 to 56 of Pascal's triangle are exact in doubles (C(56, 28) < 2^53);
# further rows have coefficients that doubles cannot hold.
last_double_row <- 56

# The double nearest to the exact integer `exact` (a gmp bigz), ties to even.
nearest_double <- function(exact) {
  lower <- as.double(exact) # gmp truncates towards zero
  if (exact == gmp::as.bigz(lower)) {
    return(lower)
  }
  ulp <- 2^(floor(log2(lower)) - 52)
  upper <- lower + ulp
  below <- exact - gmp::as.bigz(lower)
  above <- gmp::as.bigz(upper) - exact
  if (below < above) {
    lower
  } else if (above < below) {
    upper
  } else if ((lower / ulp) %% 2 == 0) {
    lower
  } else {
    upper
  }
}

# Rows 0 to max_row of the binomial coefficients as the nearest doubles;
# row r + 1 of the matrix holds C(r, 0..r).
binomial_table <- local({
  cache <- list()
  function(max_row) {
    key <- as.character(max_row)
    if (is.null(cache[[key]])) {
      tab <- matrix(0, max_row + 1, max_row + 1)
      tab[, 1] <- 1
      for (r in seq_len(max_row)) {
        if (r <= last_double_row) {
          tab[r + 1, 2:(r + 1)] <- tab[r, 1:r] + tab[r, 2:(r + 1)]
        } else {
          for (c in 0:r) tab[r + 1, c + 1] <- nearest_double(gmp::chooseZ(r, c))
        }
      }
      cache[[key]] <<- tab
    }
    cache[[key]]
  }
})

# Whether the reference of an input of n elements can be computed here: past
# row 56 its coefficients come from gmp.
reference_possible <- function(n) n - 1 <= last_double_row || has_gmp()

# The tests ask reference_possible() and binary64() (helpers/skips.R) first;
# a reference that cannot be right here refuses to be computed.
stop_unless_possible <- function(n) {
  if (!reference_possible(n)) stop("the reference of ", n, " elements needs gmp")
  if (!binary64()) stop(not_binary64)
}

reference_bell <- function(x) {
  x <- as.double(x)
  n <- length(x)
  stop_unless_possible(n)
  coef <- binomial_table(max(n - 1, 0))
  B <- matrix(0, n + 1, n + 1)
  B[1, 1] <- 1
  for (i in seq_len(n)) {
    for (k in seq_len(i)) {
      s <- 0
      for (j in 0:(i - k)) {
        t <- (coef[i, j + 1] * x[j + 1]) * B[i - j, k]
        s <- s + t
      }
      B[i + 1, k + 1] <- s
    }
  }
  B
}

# The trace the package prints, from the reference: per term "i k j+1 term"
# and "coefficient x[j+1] B(i-1-j, k-1)", the coefficient as an exact
# integer, doubles as C++ prints them by default ("%g", six digits, inf and
# nan in lower case).
reference_trace <- function(x) {
  x <- as.double(x)
  n <- length(x)
  stop_unless_possible(n)
  coef <- binomial_table(max(n - 1, 0))
  B <- reference_bell(x)
  terms <- n * (n + 1) * (n + 2) / 6
  i_ <- k_ <- j_ <- integer(terms)
  t_ <- b_ <- numeric(terms)
  at <- 0
  for (i in seq_len(n)) {
    for (k in seq_len(i)) {
      for (j in 0:(i - k)) {
        at <- at + 1
        i_[at] <- i
        k_[at] <- k
        j_[at] <- j
        b_[at] <- B[i - j, k]
        t_[at] <- (coef[i, j + 1] * x[j + 1]) * b_[at]
      }
    }
  }
  exact <- format(coef[cbind(i_, j_ + 1)], scientific = FALSE, trim = TRUE)
  big <- i_ - 1 > last_double_row
  if (any(big)) exact[big] <- as.character(gmp::chooseZ(i_[big] - 1, j_[big]))
  first <- paste(i_, k_, j_ + 1, format_double(t_))
  second <- paste(exact, format_double(x[j_ + 1]), format_double(b_))
  as.vector(rbind(first, second))
}

format_double <- function(v) {
  out <- sprintf("%g", v)
  nan <- is.na(v)
  out[nan] <- ifelse(signbit(v[nan]), "-nan", "nan")
  out[!nan & v == Inf] <- "inf"
  out[!nan & v == -Inf] <- "-inf"
  out
}

# The sign bit of each double (sprintf() does not show that of a NaN).
signbit <- function(v) {
  bytes <- writeBin(as.double(v), raw(), size = 8, endian = "big")
  high <- as.integer(bytes[seq.int(1, by = 8, length.out = length(v))])
  bitwAnd(high, 0x80L) != 0L
}

# Same bits: signed zeros told apart, NA told from NaN (NaN payloads are not
# compared).
expect_same_bits <- function(object, expected, ...) {
  expect_true(identical(object, expected, num.eq = FALSE), ...)
}

# The same, but for which of NA and NaN survives where the two meet in one
# operation: IEEE arithmetic leaves that open, and compilers order the
# operands of commutative operations as they please.
expect_same_bits_but_nan_kind <- function(object, expected, ...) {
  object[is.na(object)] <- NaN
  expected[is.na(expected)] <- NaN
  expect_same_bits(object, expected, ...)
}

# The traced computation against the fast one.  On x86-64 both form every
# product and sum with instructions of the package's own, operands in the
# order written, so even the NaN that survives where NA meets NaN is the
# same; elsewhere the compiler may order the operands of each as it likes.
expect_same_bits_as_traced <- function(object, expected, ...) {
  if (R.version$arch == "x86_64") {
    expect_same_bits(object, expected, ...)
  } else {
    expect_same_bits_but_nan_kind(object, expected, ...)
  }
}

# The same reference, faster for long inputs: the rows of Pascal's triangle
# built exactly in big integers and rounded to the nearest doubles a row at a
# time, and each row of the recurrence taken a term index j at a time for
# all k together.  Each sum still takes its terms in ascending j, starting
# from 0, every operation rounded on its own.
nearest_doubles <- function(exact) {
  lower <- as.double(exact) # gmp truncates towards zero
  ulp <- 2^(floor(log2(pmax(lower, 1))) - 52)
  inexact <- which(lower > 2^53)
  if (length(inexact) > 0) {
    lo <- lower[inexact]
    below <- exact[inexact] - gmp::as.bigz(lo)
    above <- gmp::as.bigz(lo + ulp[inexact]) - exact[inexact]
    even <- (lo / ulp[inexact]) %% 2 == 0
    up <- below > above | (below == above & !even)
    lower[inexact[up]] <- lo[up] + ulp[inexact[up]]
  }
  lower
}

reference_bell_by_rows <- function(x) {
  x <- as.double(x)
  n <- length(x)
  stop_unless_possible(n)
  B <- matrix(0, n + 1, n + 1)
  B[1, 1] <- 1
  row <- gmp::as.bigz(1) # C(i - 1, 0..i - 1)
  zero <- gmp::as.bigz(0)
  for (i in seq_len(n)) {
    coef <- nearest_doubles(row)
    s <- numeric(i)
    for (j in 0:(i - 1)) {
      k <- seq_len(i - j)
      s[k] <- s[k] + (coef[j + 1] * x[j + 1]) * B[i - j, k]
    }
    B[i + 1, 2:(i + 1)] <- s
    row <- c(row, zero) + c(zero, row)
  }
  B
}

# expr evaluated with getOption("Quorvane.threads") set to `threads`.
with_threads <- function(threads, expr) {
  old <- options(Quorvane.threads = threads)
  on.exit(options(old))
  expr
}
