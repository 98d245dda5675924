# The accuracy of the log scale (log = TRUE), measured against exact
# integers and rationals (the gmp package): the largest difference between a
# computed logarithm and the logarithm of the exact value, |L - log(exact)|,
# in units of 2^-53, set against 16 n units at order n plus what the
# rounding of the logarithmic arguments to doubles can move the exact value
# by.  The families: Stirling numbers of both kinds, Lah numbers and Bell
# numbers through n = 1030 (every row and order), and the derivatives of the
# Gumbel generator exp(-t^(1/theta)) through order 300 by faaDiBruno(), as in
# the example of ?bellPolynomials, and again from the arguments rounded once
# (the doubles next to their exact logarithms), which leaves the package's
# own error.  Run from the package root, with Quorvane and gmp installed:
#   Rscript bench/log_accuracy.R [n [d]]   (default: n = 1030, d = 300)
# About four minutes: gmp does the work, on one thread.
library(Quorvane)
args <- as.integer(commandArgs(trailingOnly = TRUE))
n_max <- if (length(args) >= 1) args[1] else 1030L
d_max <- if (length(args) >= 2) args[2] else 300L
# The results have the same bits on any number of threads; two are plenty.
options(Quorvane.threads = 2L)

timings <- NULL
timed <- function(label, expr) {
  start <- proc.time()[["elapsed"]]
  value <- expr
  timings <<- rbind(timings, data.frame(step = label, seconds = round(proc.time()[["elapsed"]] - start, 1)))
  value
}

# ---------------------------------------------------------------------------
# Logarithms of big integers in fixed point: V = log(z) * 2^P as a big
# integer.  z = 2^(e - 1) x with x in [1, 2); x = c y with c = 1 + i / 4096
# the largest such c below x, so y is in [1, 1 + 2^-12); then
# log(y) = 2 atanh(r), r = (y - 1) / (y + 1) < 2^-13, whose series needs six
# terms past the first for 160 bits.  log(2) and the 4096 log(c) come from the
# same series at r = 1/3 and r = i / (8192 + i).  Every step truncates to a
# multiple of 2^-P, a few dozen truncations in all, plus (e - 1) times the
# error of log(2): for the numbers here (below 2^25000) the result is within
# 2^-140 of log(z), 2^-87 units of 2^-53, so it counts as exact below.
# Logarithms of rationals are those of the numerator less the denominator's.
big <- gmp::as.bigz
P <- 160L
one <- big(2)^P
pow2 <- function(s) big(2)^s
atanh_fixed <- function(R, terms) {
  R2 <- (R * R) %/% one
  term <- R
  acc <- R
  for (m in seq_len(terms)) {
    term <- (term * R2) %/% one
    acc <- acc + term %/% (2 * m + 1)
  }
  acc
}
# terms past the first for r < 2^-bits: r^(2m + 1) / (2m + 1) below 2^-(P + 4)
series_terms <- function(bits) ceiling(((P + 4) / bits - 1) / 2)
table_bits <- 12L
LOG2 <- 2 * atanh_fixed(one %/% 3, series_terms(log2(3)))
log_table <- local({
  i <- 0:(2^table_bits - 1)
  2 * atanh_fixed((big(i) * one) %/% (2^(table_bits + 1) + i), series_terms(log2(3)))
})
log_fixed <- function(z) { # z: positive big integers
  e <- gmp::sizeinbase(z, 2)
  sh <- P - (e - 1)
  X <- (z * pow2(pmax(sh, 0))) %/% pow2(pmax(-sh, 0)) # x 2^P
  i <- as.integer(as.double(((X - one) * 2^table_bits) %/% one))
  Y <- (X * 2^table_bits) %/% (2^table_bits + i) # y 2^P
  R <- ((Y - one) * one) %/% (Y + one)
  big(e - 1) * LOG2 + log_table[i + 1] + 2 * atanh_fixed(R, series_terms(table_bits + 1))
}
log_fixed_q <- function(q) log_fixed(gmp::numerator(q)) - log_fixed(gmp::denominator(q))
# A finite double in the same fixed point, exactly (within 2^-P for those
# whose last bits are worth less), and fixed-point differences in units.
to_fixed <- function(x) {
  x[abs(x) < 2^-P] <- 0 # below the last bit of the fixed point
  s <- ifelse(x == 0, 0, 60 - floor(log2(abs(x)))) # x 2^s is a whole number below 2^62
  (big(x * 2^s) * pow2(pmax(P - s, 0))) %/% pow2(pmax(s - P, 0))
}
units <- function(V) as.double(V) / 2^(P - 53)
# A fixed-point number as the double nearest to it (but at near-ties): its
# leading bits (as.double() truncates) plus the rest.
to_double <- function(V) {
  hi <- as.double(V) / 2^P
  hi + as.double(V - to_fixed(hi)) / 2^P
}
# One unit in the last place of a double L, in units of 2^-53: what rounding
# the result to a double alone can cost (the logarithm is rounded once, its
# rounding is within one of its units).
ulp_units <- function(L) ifelse(L == 0, 0, 2^(floor(log2(abs(L))) + 1))

# ---------------------------------------------------------------------------
# What rounding the arguments can cause.  An argument L_j stands for
# exp(L_j); if it is delta_j away from log(x_j), every monomial of B[i,k],
# a product of k of the x_j with indices summing to i, moves by the sum of
# their delta_j on the log scale, and as no term of these sums changes sign,
# log(B[i,k]) moves by at most the largest such sum over the partitions of i
# into k parts (a sum of positive terms whose logarithms each move by at
# most a moves by at most a).  The delta_j are measured, not assumed: the
# difference between the double passed and the fixed-point logarithm of the
# exact x_j.  partition_max(a)[i, k] is that largest sum for a[j] = |delta_j|.
partition_max <- function(a) {
  n <- length(a)
  A <- matrix(-Inf, n, n)
  A[, 1] <- a
  for (k in seq_len(n)[-1]) {
    prev <- A[, k - 1]
    best <- rep(-Inf, n)
    for (j in seq_len(n - k + 1)) {
      m <- (k - 1 + j):n
      best[m] <- pmax(best[m], a[j] + prev[m - j])
    }
    A[, k] <- best
  }
  A
}
# The same over partitions into any number of parts, for the sums over k.
partition_max_any <- function(a) {
  A <- numeric(length(a))
  for (m in seq_along(a)) A[m] <- max(a[seq_len(m)] + c(A[rev(seq_len(m - 1))], 0))
  A
}

# ---------------------------------------------------------------------------
# A triangle T(i, k) = a(i, k) T(i - 1, k) + T(i - 1, k - 1) in big integers,
# row by row, against the log-scale matrix L (and its "sign") of the
# package: per row i, the largest error of the entries k = 1..i in units,
# where it is, and the largest ratio of the error to 16 i units (and to
# 16 i units plus allow[i, k]).  Rows are taken a block at a time, so that
# the big integers of the whole triangle are never held at once.  The row
# sums come back too.
check_triangle <- function(L, a, allow = NULL, block = 40000L) {
  n <- nrow(L) - 1L
  sign <- attr(L, "sign")
  if (is.null(sign)) sign <- array(1, dim(L))
  out <- vector("list", n)
  sums <- big(rep(0, n))
  row <- big(1)
  pending <- list()
  flush <- function() {
    if (length(pending) == 0) return()
    rows_i <- vapply(pending, function(p) p$i, 0L)
    i <- rep(rows_i, rows_i)
    k <- unlist(lapply(pending, function(p) seq_len(p$i)))
    z <- do.call(c, lapply(pending, `[[`, "z"))
    l <- L[cbind(i + 1, k + 1)]
    finite <- is.finite(l)
    err <- rep(Inf, length(l))
    err[finite] <- abs(units(to_fixed(l[finite]) - log_fixed(z[finite])))
    bound <- 16 * i
    allowed <- if (is.null(allow)) bound else bound + allow[cbind(i, k)]
    right <- sign[cbind(i + 1, k + 1)] == 1
    for (r in unique(i)) {
      s <- which(i == r)
      w <- s[which.max(err[s])]
      out[[r]] <<- data.frame(i = r, k = k[w], units = err[w], bound = allowed[w], ratio = max(err[s] / bound[s]),
        ratio_allowed = max(err[s] / allowed[s]), ratio_ulp = max(err[s] / (allowed[s] + ulp_units(l[s]))),
        finite = all(finite[s]), signs = all(right[s]))
    }
    pending <<- list()
  }
  held <- 0
  for (i in seq_len(n)) {
    row <- big(a(i, 0:i)) * c(row, big(0)) + c(big(0), row) # T(i, 0..i)
    sums[i] <- sum(row)
    pending[[length(pending) + 1]] <- list(i = i, z = row[-1])
    held <- held + i
    if (held >= block || i == n) {
      flush()
      held <- 0
    }
  }
  list(rows = do.call(rbind, out), sums = sums)
}
# Outside the triangle, every entry is an exact zero: -Inf with sign 0.
zeros_right <- function(L) {
  sign <- attr(L, "sign")
  zero <- row(L) < col(L) | (col(L) == 1 & row(L) > 1)
  all(L[zero] == -Inf) && all(sign[zero] == 0) && L[1, 1] == 0 && sign[1, 1] == 1
}

summary_rows <- NULL
report <- function(family, case, units, bound, ratio, ratio_allowed, ratio_ulp, finite, signs) {
  summary_rows <<- rbind(summary_rows, data.frame(family = family, case = case, units = signif(units, 4),
    bound = round(bound), ratio = round(ratio, 3), ratio_allowed = round(ratio_allowed, 3),
    ratio_ulp = round(ratio_ulp, 3), finite = finite, signs = signs))
}
report_rows <- function(family, checked, orders) {
  for (r in orders) {
    x <- checked[checked$i == r, ]
    report(family, sprintf("n = %d", r), x$units, x$bound, x$ratio, x$ratio_allowed, x$ratio_ulp, x$finite,
      x$signs)
  }
  w <- which.max(checked$ratio_allowed)
  report(family, sprintf("rows 1..%d (worst: %d, %d)", nrow(checked), checked$i[w], checked$k[w]),
    checked$units[w], checked$bound[w], max(checked$ratio), max(checked$ratio_allowed), max(checked$ratio_ulp),
    all(checked$finite), all(checked$signs))
}
orders <- unique(c(intersect(c(300L, 700L), seq_len(n_max - 1)), n_max))

# ---------------------------------------------------------------------------
# Stirling numbers of the second kind: every x_j = 1, L = 0 exactly, so no
# allowance.  The shorter calls hold the same rows as the long one, bit for
# bit; the long one is checked in every row.
S2 <- timed("bellPolynomials, Stirling 2nd kind", bellPolynomials(rep(0, n_max), log = TRUE))
same <- all(vapply(orders, function(r) {
  B <- bellPolynomials(rep(0, r), log = TRUE)
  identical(as.vector(B), as.vector(S2[1:(r + 1), 1:(r + 1)])) &&
    identical(attr(B, "sign"), attr(S2, "sign")[1:(r + 1), 1:(r + 1)])
}, TRUE))
cat(sprintf("Stirling 2nd kind: calls of length %s agree with the rows of the long call: %s\n",
  paste(orders, collapse = ", "), same))
checked <- timed("exact and logs, Stirling 2nd kind", check_triangle(S2, function(i, k) k))
s2 <- checked$rows
bell_exact <- checked$sums
report_rows("Stirling S(n,k)", s2, orders)
cat(sprintf("  outside the triangle, exact zeros: %s\n", zeros_right(S2)))

# Unsigned Stirling numbers of the first kind, x_j = (j - 1)!, and Lah
# numbers, x_j = j!, from L = lfactorial(): lfactorial(0) = lfactorial(1) = 0
# exactly, the others are rounded, and their measured errors give the
# allowance above.
argument_errors <- function(L, x) abs(units(to_fixed(L) - log_fixed(x)))
for (family in c("first", "lah")) {
  j <- seq_len(n_max)
  if (family == "first") {
    L <- lfactorial(j - 1)
    x <- gmp::factorialZ(j - 1)
    a <- function(i, k) rep(i - 1, length(k))
    name <- "Stirling |s(n,k)|"
  } else {
    L <- lfactorial(j)
    x <- gmp::factorialZ(j)
    a <- function(i, k) i - 1 + k
    name <- "Lah L(n,k)"
  }
  delta <- argument_errors(L, x)
  allow <- timed(paste("allowance,", name), partition_max(delta))
  B <- timed(paste("bellPolynomials,", name), bellPolynomials(L, log = TRUE))
  checked <- timed(paste("exact and logs,", name), check_triangle(B, a, allow))$rows
  cat(sprintf("%s: arguments off by up to %.3g units (delta_%d); allowance up to %.4g units\n", name,
    max(delta), which.max(delta), max(allow[is.finite(allow)])))
  report_rows(name, checked, orders)
  cat(sprintf("  outside the triangle, exact zeros: %s\n", zeros_right(B)))
}

# Bell numbers, the complete polynomials at every x_j = 1, against the row
# sums of the Stirling numbers; momentsFromCumulants() gives the same bits.
Y <- timed("completeBell, Bell numbers", completeBell(rep(0, n_max), log = TRUE))
m <- momentsFromCumulants(rep(0, n_max), log = TRUE)
cat(sprintf("Bell numbers: momentsFromCumulants() identical to completeBell(): %s\n",
  identical(as.vector(m), as.vector(Y)[-1]) && identical(as.vector(attr(m, "sign")), as.vector(attr(Y, "sign"))[-1])))
y <- as.vector(Y)[-1]
ref <- timed("logs, Bell numbers", log_fixed(bell_exact))
err <- abs(units(to_fixed(y) - ref))
ratio <- err / (16 * seq_len(n_max))
w <- which.max(ratio)
report("Bell B_n", sprintf("orders 1..%d (worst: %d)", n_max, w), err[w], 16 * w, ratio[w], ratio[w],
  max(err / (16 * seq_len(n_max) + ulp_units(y))), all(is.finite(y)), all(attr(Y, "sign") == 1))
# gmp's own log() of big integers (gmp has none for big rationals without
# Rmpfr), against the same logarithms: about the last bit of its double.
gmp_err <- abs(units(to_fixed(log(bell_exact)) - ref))
cat(sprintf("gmp's log() of the Bell numbers: within %.3g units, %.3g of its last bit\n", max(gmp_err),
  max((gmp_err / ulp_units(y))[-1])))

# ---------------------------------------------------------------------------
# The Gumbel generator psi(t) = exp(-u), u = t^alpha, alpha = 1/theta = p/q.
# With g(t) = t^alpha, g^(j)(t) = c_j t^(alpha - j), c_j = alpha (alpha - 1)
# ... (alpha - j + 1), the scaling of the polynomials gives
#   psi^(d)(t) = exp(-u) t^-d sum_k (-1)^k u^k B[d,k](c),
# and as c_j has the sign (-1)^(j - 1), (-1)^k B[d,k](c) = (-1)^d B[d,k](|c|):
# no term cancels, and
#   log|psi^(d)(t)| = -u - d log t + log sum_k u^k B[d,k](|c|).
# B[d,k](|c|) = q^-d B[d,k](C), C_j = q^j |c_j| = |p (p - q) ... (p - (j - 1) q)|
# whole numbers, whose matrix is computed exactly a column at a time:
# column k is the matrix T, T[i, i' + 1] = choose(i - 1, i - 1 - i') C[i - i'],
# times column k - 1.
bell_columns <- function(x) {
  n <- length(x)
  i <- rep(seq_len(n), n)
  ip <- rep(0:(n - 1), each = n)
  below <- ip < i
  Tv <- big(rep(0, n * n))
  Tv[below] <- gmp::chooseZ(i[below] - 1, i[below] - 1 - ip[below]) * x[(i - ip)[below]]
  Tm <- gmp::matrix.bigz(Tv, n, n)
  column <- big(c(1, rep(0, n - 1))) # B[i', 0], i' = 0..n-1
  columns <- vector("list", n)
  for (k in seq_len(n)) {
    column <- big(as.vector(gmp::`%*%`(Tm, gmp::matrix.bigz(column, n, 1)))) # B[i, k], i = 1..n
    columns[[k]] <- column
    column <- c(big(0), column[-n])
  }
  do.call(c, columns) # B[i, k] at (k - 1) n + i
}
# floor(y^(1/q)) for a big integer y, by Newton's steps from above.
integer_root <- function(y, q, above) {
  x <- above
  repeat {
    z <- ((q - 1) * x + y %/% x^(q - 1)) %/% q
    if (z >= x) return(x)
    x <- z
  }
}
# The reference sum: the logarithms of its terms, k log u + log B[d,k](|c|),
# are exact in fixed point; less their largest M_d, each is taken to a double
# and a correction (x = xh + xl), and exp(x) as exp(xh) (1 + xl), within one
# unit in the last place of exp(xh) (the C library's bound for exp()) and half
# a unit more for the rounding of the sum, 3 units of 2^-53 relative at most;
# the sum of these doubles is exact in fixed point, so the logarithm of the
# sum, and the reference, is within 3 units (a weighted mean of the terms'
# relative errors), which the allowance below counts.
reference_units <- 3
thetas <- list(list(theta = 1.25, p = 4, q = 5), list(theta = 2, p = 1, q = 2), list(theta = 5, p = 1, q = 5))
ts <- c(1e-3, 1e-2, 0.1, 1, 10, 100, 1e3)
d <- d_max
for (case in thetas) {
  p <- case$p
  q <- case$q
  j <- seq_len(d)
  f <- abs(p - (j - 1) * q)
  C <- big(f)
  for (m in j[-1]) C[m] <- C[m - 1] * f[m]
  LOGq <- log_fixed(big(q))
  dk <- cbind(rep(j, j), unlist(lapply(j, seq_len))) # (d, k), k = 1..d
  by_order <- split(seq_len(nrow(dk)), dk[, 1])
  logB <- timed(sprintf("exact B[d,k](|c|), theta = %g", case$theta), {
    Bint <- bell_columns(C)
    log_fixed(Bint[(dk[, 2] - 1) * d + dk[, 1]]) - big(dk[, 1]) * LOGq
  })
  logC <- log_fixed(C) - big(j) * LOGq
  for (t in ts) {
    elapsed <- proc.time()[["elapsed"]]
    # exact: log t of the double t, u = t^(p/q) through floor((t^p 2^(qP))^(1/q))
    alpha <- 1 / case$theta
    LT <- log_fixed_q(gmp::as.bigq(t))
    y <- big(gmp::as.bigq(t)^p * pow2(q * P))
    U <- integer_root(y, q, big(t^alpha * 2^P * (1 + 2^-40)) + 1)
    terms <- (big(dk[, 2]) * p * LT) %/% q + logB
    shift <- to_fixed(tapply(as.double(terms) / 2^P, dk[, 1], max))
    x <- terms - shift[dk[, 1]]
    xh <- as.double(x) / 2^P
    xl <- as.double(x - to_fixed(xh)) / 2^P
    e <- exp(xh)
    e <- to_fixed(e + e * xl)
    sums <- big(rep(0, d))
    for (r in j) sums[r] <- sum(e[by_order[[r]]])
    log_sum <- log_fixed(sums) - P * LOG2
    ref <- -U - big(j) * LT + shift + log_sum
    # the exact log|g^(j)(t)| = log|c_j| + (alpha - j) log t, alpha = p/q
    exact_G <- logC + (big(p - j * q) * LT) %/% q
    check <- function(family, F, G) {
      H <- faaDiBruno(F, G, log = TRUE)
      h <- H[-1, 1]
      finite <- is.finite(h)
      err <- rep(Inf, d)
      err[finite] <- abs(units(to_fixed(h[finite]) - ref[finite]))
      # the arguments against their exact values: G_j against log|g^(j)(t)|,
      # F against -u
      delta <- abs(units(to_fixed(as.vector(G)) - exact_G))
      delta_F <- abs(units(to_fixed(as.vector(F)[1]) + U))
      allowance <- reference_units + delta_F + partition_max_any(delta)
      bound <- 16 * j
      ratio_allowed <- err / (bound + allowance)
      w <- which.max(ratio_allowed)
      report(family, sprintf("theta = %g, t = %g (worst: d = %d)", case$theta, t, w), err[w],
        bound[w] + allowance[w], max(err / bound), max(ratio_allowed), max(err / (bound + allowance + ulp_units(h))),
        all(finite), all(attr(H, "sign")[-1, 1] == (-1)^j))
      sprintf("arguments off by up to %.3g units (G) and %.3g (F), largest error %.4g units", max(delta), delta_F,
        max(err))
    }
    # as in the example of ?bellPolynomials, one G for every order
    falling <- cumsum(log(abs(alpha - j + 1)))
    G <- structure(falling + (alpha - j) * log(t), sign = cumprod(sign(alpha - j + 1)))
    F <- structure(rep(-t^alpha, d + 1), sign = (-1)^(0:d))
    example <- check("Gumbel psi^(d)", F, G)
    # the arguments rounded once, to the nearest doubles
    G <- structure(to_double(exact_G), sign = attr(G, "sign"))
    F <- structure(rep(-to_double(U), d + 1), sign = (-1)^(0:d))
    rounded <- check("Gumbel, rounded once", F, G)
    timings <- rbind(timings, data.frame(step = sprintf("Gumbel theta = %g, t = %g", case$theta, t),
      seconds = round(proc.time()[["elapsed"]] - elapsed, 1)))
    cat(sprintf("theta = %g, t = %g: as in the example, %s; rounded once, %s\n", case$theta, t, example, rounded))
  }
}

cat("\nTime, seconds:\n")
print(timings, row.names = FALSE)
cat(sprintf("total: %.0f s\n", sum(timings$seconds)))
cat("\nLargest error |L - log(exact)| in units of 2^-53 (units), at the entry of the largest ratio to its bound,\n",
  "16 n units plus the allowance for the rounded arguments (bound); ratio: the largest error / (16 n),\n",
  "ratio_allowed: the largest error / bound; ratio_ulp: the same with one unit in the last place of L added\n",
  "to the bound; finite, signs: every entry finite, every sign right.\n", sep = "")
options(width = 200)
summary_rows <- summary_rows[order(match(summary_rows$family, unique(summary_rows$family))), ]
print(summary_rows, row.names = FALSE, right = FALSE)
over <- summary_rows[summary_rows$ratio_allowed > 1 | !summary_rows$finite | !summary_rows$signs, ]
cat(sprintf("\n%d of %d cases beyond 16 n units plus the allowance, or not finite, or of a wrong sign\n", nrow(over),
  nrow(summary_rows)))
