# Exact references shared by the tests of the correctly rounded modes and
# of the complete and ordinary polynomials, in gmp's rationals.

# The double nearest to the rational q, as IEEE rounds: ties to even,
# subnormals, infinities from 2^1024 - 2^970 on; an exact zero is +0.
nearest_of_rational <- function(q) {
  if (q == 0) return(0)
  two <- gmp::as.bigq(2)
  a <- abs(q)
  e <- as.integer(gmp::sizeinbase(gmp::numerator(a), 2)) -
    as.integer(gmp::sizeinbase(gmp::denominator(a), 2))
  while (a < two^e) e <- e - 1L
  while (a >= two^(e + 1L)) e <- e + 1L # 2^e <= a < 2^(e + 1)
  shift <- if (e >= -1022) 52L - e else 1074L
  m <- a * two^shift
  f <- gmp::as.bigz(floor(m))
  rest <- m - f
  half <- gmp::as.bigq(1, 2)
  if (rest > half || (rest == half && as.integer(f %% 2) == 1)) f <- f + 1
  v <- if (e >= 1024) {
    Inf
  } else if (shift <= 1022) {
    as.double(f) * 2^-shift # f < 2^53 + 1: exact
  } else {
    as.double(f) * 2^(1074 - shift) * 2^-1074
  }
  if (q < 0) -v else v
}

# A few entries (rows of `at`: i, k) of a long input, exactly: x scaled to
# integers X = x 2^s, B_{i,k}(x) = B_{i,k}(X) 2^(-s k), and the recurrence
# in integers over the columns those entries need.
exact_entries <- function(x, at) {
  s <- max(0, 1074 - floor(log2(min(abs(x[x != 0])))) - 1074 + 60)
  X <- gmp::as.bigz(x * 2^s) # exact for these inputs: 53-bit mantissas
  stopifnot(all(as.double(X) == x * 2^s))
  last <- max(at[, 2])
  reach <- integer(last + 1)
  for (c in last:1) reach[c] <- max(c(at[at[, 2] == c, 1], reach[c + 1] - 1L, -1L))
  below <- gmp::as.bigz(c(1, rep(0, max(reach) + 1))) # column 0, rows 0..
  values <- list()
  for (c in seq_len(last)) {
    column <- gmp::as.bigz(rep(0, max(reach) + 2))
    for (r in seq_len(max(0, reach[c] - c + 1)) + c - 1) {
      j <- 0:(r - c)
      column[r + 1] <- sum(gmp::chooseZ(r - 1, j) * X[j + 1] * below[r - j])
    }
    for (t in which(at[, 2] == c)) {
      values[[t]] <- gmp::as.bigq(column[at[t, 1] + 1], gmp::as.bigz(2)^(s * c))
    }
    below <- column
  }
  vapply(values, nearest_of_rational, 0)
}

# The partial, complete and ordinary polynomials exactly, by their
# definitions, in rationals.
exact_complete <- function(x) { # Y_0..Y_n = row sums of the partial polynomials
  B <- exact_partial(x)
  vapply(B, function(row) Reduce(`+`, row), gmp::as.bigq(0), USE.NAMES = FALSE)
}
exact_partial <- function(x) { # rows i = 0..n of B_{i,k}, k = 0..i, as lists
  n <- length(x)
  xq <- gmp::as.bigq(x)
  rows <- list(list(gmp::as.bigq(1)))
  for (i in seq_len(n)) {
    row <- list(gmp::as.bigq(0))
    for (k in seq_len(i)) {
      s <- gmp::as.bigq(0)
      for (j in 0:(i - k)) s <- s + gmp::chooseZ(i - 1, j) * xq[j + 1] * rows[[i - j]][[k]]
      row[[k + 1]] <- s
    }
    rows[[i + 1]] <- row
  }
  rows
}
exact_powers <- function(x) { # [t^i] (x_1 t + ...)^k by multiplying polynomials
  n <- length(x)
  series <- c(gmp::as.bigq(0), gmp::as.bigq(x))
  power <- c(gmp::as.bigq(1), gmp::as.bigq(rep(0, n)))
  O <- matrix(0, n + 1, n + 1)
  for (k in 0:n) {
    O[, k + 1] <- vapply(0:n, function(i) nearest_of_rational(power[i + 1]), 0)
    nxt <- gmp::as.bigq(rep(0, n + 1))
    for (i in seq_len(n)) for (j in seq_len(i)) nxt[i + 1] <- nxt[i + 1] + series[j + 1] * power[i - j + 1]
    power <- nxt
  }
  O
}
