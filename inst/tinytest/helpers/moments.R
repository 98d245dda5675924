# The recurrences of the moments functions written in R's own arithmetic,
# operation for operation as the compiled code performs them: the
# reference the compiled functions must match bit for bit, and the
# binomial coefficients they use.

# a + b exactly, as the rounded sum and its rounding error (Knuth's TwoSum),
# element by element.
two_sum <- function(a, b) {
  s <- a + b
  b_virtual <- s - a
  list(sum = s, error = (a - (s - b_virtual)) + (b - b_virtual))
}

# The rows C(r, 0..r) of Pascal's triangle, r = 0, 1, 2, ..., one per call.
# Each row is held as an unevaluated sum hi + lo of two doubles and built
# from the previous one by Pascal's rule with error-free additions, which
# keeps about 100 bits; hi is then the double nearest to the exact
# coefficient (checked against exact integers for every row up to 1029).
# In rows of that size choose() is off by up to 1,500 units of 2^-53, and
# Pascal's rule in plain doubles by up to 9.  Building the row past 1029, as
# the call that returns row 1029 does, overflows harmlessly.
pascal_rows <- function() {
  hi <- 1
  lo <- 0
  function() {
    row <- hi
    step <- two_sum(c(hi, 0), c(0, hi))
    low <- (c(lo, 0) + c(0, lo)) + step$error
    renormalised <- two_sum(step$sum, low)
    hi <<- renormalised$sum
    lo <<- renormalised$error
    row
  }
}

# The sum of a vector, pairwise, with the rounding error of every addition
# collected (pairwise too) and added at the end: about as accurate as the
# exact sum rounded once.  Where the sum overflows, or meets NA, NaN or an
# infinity, the error terms are meaningless and the plain pairwise sum is
# returned.
compensated_sum <- function(terms) {
  errors <- numeric(length(terms))
  while ((len <- length(terms)) > 1L) {
    if (len %% 2L == 1L) {
      terms <- c(terms, 0)
      errors <- c(errors, 0)
    }
    odd <- c(TRUE, FALSE)
    step <- two_sum(terms[odd], terms[!odd])
    errors <- (errors[odd] + errors[!odd]) + step$error
    terms <- step$sum
  }
  if (len == 0L) {
    return(0)
  }
  if (is.finite(terms)) terms + errors else terms
}

moments_of <- function(kappa) {
  n <- length(kappa)
  m <- numeric(n)
  m_from_0 <- 1 # m[0], m[1], ..., m[i - 1] as they are known
  next_row <- pascal_rows()
  for (i in seq_len(n)) {
    coef <- next_row() # C(i - 1, j - 1) for j = 1..i
    j <- seq_len(i)
    m[i] <- compensated_sum((coef * kappa[j]) * m_from_0[i - j + 1L])
    m_from_0[i + 1L] <- m[i]
  }
  m
}

cumulants_of <- function(m) {
  n <- length(m)
  kappa <- numeric(n)
  m_from_0 <- c(1, m)
  next_row <- pascal_rows()
  for (i in seq_len(n)) {
    coef <- next_row()
    j <- seq_len(i - 1L)
    kappa[i] <- compensated_sum(c(m[i], -((coef[j] * kappa[j]) * m_from_0[i - j + 1L])))
  }
  kappa
}
