# Speed of bellPolynomials() against a literal transcription of the
# recurrence, a pure-R implementation and a bare call that only allocates
# the result, and the cost per term as inputs grow; every figure also as a
# ratio to the machine's arithmetic floor, measured first in the same run
# (one multiply and one add of 256-bit vectors, four terms of the
# recurrence), on one thread; long single matrices and the many-point
# functions on one thread and on four; one inner series for many outer ones
# in faaDiBruno(); and the moments functions.  Run from the package root,
# with Quorvane installed:
#   Rscript bench/run.R
# Needs the bench package (Debian: r-cran-bench).
library(Quorvane)
Rcpp::sourceCpp("bench/baselines.cpp")

# The recurrence in R, term by term.
pure_r_bell <- function(x, verbose = 0L) {
  n <- length(x)
  coef <- outer(0:n, 0:n, choose)
  B <- matrix(0, n + 1, n + 1)
  B[1, 1] <- 1
  for (i in seq_len(n)) {
    for (k in seq_len(i)) {
      s <- 0
      for (j in 0:(i - k)) s <- s + (coef[i, j + 1] * x[j + 1]) * B[i - j, k]
      B[i + 1, k + 1] <- s
    }
  }
  B
}

# The median time of each expression, the lowest over a few rounds (a round
# can be slowed by whatever else the machine is doing), and the memory R
# allocates for one call.
median_of <- function(expr_list, rounds = 3, min_time = 0.3) {
  medians <- NULL
  for (round in seq_len(rounds)) {
    marks <- bench::mark(exprs = expr_list, check = FALSE, min_time = min_time,
      min_iterations = 3, filter_gc = FALSE, memory = round == rounds)
    medians <- pmin(medians %||% Inf, as.numeric(marks$median))
  }
  list(median = setNames(medians, names(expr_list)), mem = setNames(as.numeric(marks$mem_alloc), names(expr_list)))
}
`%||%` <- function(a, b) if (is.null(a)) b else a

# Milliseconds a call of expr on `threads` threads (NULL: the default).
threaded <- function(threads, expr) {
  old <- options(Quorvane.threads = threads)
  on.exit(options(old))
  median_of(list(e = expr), min_time = 0.5)$median[["e"]] * 1e3
}

floor_ns <- arithmetic_floor_ns()
set.seed(1)
options(Quorvane.threads = 1)
rows <- list()
for (n in c(5, 10, 30, 67, 101, 200, 500, 1030)) {
  x <- rnorm(n)
  exprs <- list(package = quote(bellPolynomials(x)), bare = quote(bare_call(x)))
  if (n <= 101) { # the baselines' table of coefficients stops at row 100
    if (n <= 67) stopifnot(identical(literal_bell(x), bellPolynomials(x)))
    exprs$literal <- quote(literal_bell(x))
    exprs$pure_r <- quote(pure_r_bell(x))
  }
  median_of(exprs, rounds = 1, min_time = 0.1) # warm-up
  m <- median_of(exprs)
  t <- c(literal = NA, pure_r = NA, m$median * 1e6) # baselines missing past n = 101 stay NA
  t <- t[!duplicated(names(t), fromLast = TRUE)]
  terms <- n * (n + 1) * (n + 2) / 6
  rows[[length(rows) + 1]] <- data.frame(
    n = n,
    package_us = signif(t[["package"]], 3), bare_us = signif(t[["bare"]], 3),
    literal_us = signif(t[["literal"]], 3), pure_r_us = signif(t[["pure_r"]], 3),
    package_over_bare = round(t[["package"]] / t[["bare"]], 2),
    literal_over_package = round(t[["literal"]] / t[["package"]], 1),
    ns_per_term = signif(1000 * t[["package"]] / terms, 3),
    ns_per_pair = signif(4000 * t[["package"]] / terms, 3),
    x_floor = round(4000 * t[["package"]] / terms / floor_ns, 2),
    x_bare_floor = round(t[["package"]] / (t[["bare"]] + terms / 4 * floor_ns / 1000), 2),
    mem_package = m$mem[["package"]], mem_bare = m$mem[["bare"]]
  )
}
table <- do.call(rbind, rows)
per_term <- setNames(table$ns_per_term, table$n)
cpu <- grep("model name", readLines("/proc/cpuinfo", warn = FALSE), value = TRUE)[1]
cat(sprintf("%s, %s, %s\n", sub(".*: ", "", cpu), R.version.string, Sys.Date()))
cat(sprintf("arithmetic floor: %.3f ns a pair of 256-bit multiply and add (four terms)\n", floor_ns))
print(table, row.names = FALSE)
cat(sprintf("\nper term, n = 1030 over n = 101: %.2f\n", per_term[["1030"]] / per_term[["101"]]))

# Long single matrices on threads: one against four and the default.
rows <- list()
for (n in c(511, 1030)) {
  x <- rnorm(n)
  terms <- n * (n + 1) * (n + 2) / 6
  ms <- c(threaded(1, quote(bellPolynomials(x))), threaded(4, quote(bellPolynomials(x))),
    threaded(NULL, quote(bellPolynomials(x))))
  rows[[length(rows) + 1]] <- data.frame(n = n, one_ms = signif(ms[1], 3), four_ms = signif(ms[2], 3),
    default_ms = signif(ms[3], 3), speedup_four = round(ms[1] / ms[2], 2),
    speedup_default = round(ms[1] / ms[3], 2), x_floor_one = round(ms[1] * 1e6 / (terms / 4) / floor_ns, 2))
}
cat(sprintf("\nOne matrix on threads (default: %d), ms a call (x floor a pair on one thread)\n",
  Quorvane:::default_threads()))
print(do.call(rbind, rows), row.names = FALSE)

# Many points at once, m = 1000 inputs: bellArray() against a loop of one
# call per column, and faaDiBruno() against that loop followed by a product
# with the outer derivatives, microseconds per input, on the default threads.
options(Quorvane.threads = NULL)
m <- 1000
rows <- list()
for (n in c(5, 30, 101)) {
  X <- matrix(rnorm(n * m), n, m)
  F <- matrix(rnorm((n + 1) * m), n + 1, m)
  loop <- function() for (p in seq_len(m)) bellPolynomials(X[, p])
  loop_sums <- function() {
    H <- matrix(0, n + 1, m)
    for (p in seq_len(m)) H[, p] <- bellPolynomials(X[, p]) %*% F[, p]
    H
  }
  t <- median_of(list(
    loop = quote(loop()), array = quote(bellArray(X)),
    loop_sums = quote(loop_sums()), faa = quote(faaDiBruno(F, X))
  ), min_time = 0.5)$median * 1e6 / m
  rows[[length(rows) + 1]] <- data.frame(
    n = n, loop_us = signif(t[["loop"]], 3), bellArray_us = signif(t[["array"]], 3),
    loop_over_array = round(t[["loop"]] / t[["array"]], 1),
    loop_product_us = signif(t[["loop_sums"]], 3), faaDiBruno_us = signif(t[["faa"]], 3),
    loop_product_over_faa = round(t[["loop_sums"]] / t[["faa"]], 1)
  )
}
cat("\nMany points, m = 1000, microseconds per input\n")
print(do.call(rbind, rows), row.names = FALSE)

# The many-point functions on threads: n = 30, 4000 points, one thread
# against four (options(Quorvane.threads)), milliseconds a call.
n <- 30
m <- 4000
X <- matrix(rnorm(n * m), n, m)
F <- matrix(rnorm((n + 1) * m), n + 1, m)
array_ms <- c(threaded(1, quote(bellArray(X))), threaded(4, quote(bellArray(X))))
faa_ms <- c(threaded(1, quote(faaDiBruno(F, X))), threaded(4, quote(faaDiBruno(F, X))))
terms <- m * (n + 1) * (n + 2) * (n + 3) / 6
cat(sprintf("\nThreads, n = %d, %d points, ms a call (x floor a pair on one thread)\n", n, m))
print(data.frame(
  fun = c("bellArray", "faaDiBruno"), one_ms = signif(c(array_ms[1], faa_ms[1]), 3),
  four_ms = signif(c(array_ms[2], faa_ms[2]), 3),
  speedup = round(c(array_ms[1] / array_ms[2], faa_ms[1] / faa_ms[2]), 2),
  x_floor = round(c(array_ms[1], faa_ms[1]) * 1e6 / (terms / 4) / floor_ns, 2)
), row.names = FALSE)

# One inner series for many outer ones: faaDiBruno() with one column of G
# for 2000 columns of F at n = 150, against one matrix of G, on one thread
# and the default threads; its sums alone are (n + 1)(n + 2) / 2 terms a
# column.
n <- 150
m <- 2000
G <- rnorm(n)
F <- matrix(rnorm((n + 1) * m), n + 1, m)
one_inner <- sapply(list(1, NULL), function(threads) {
  c(matrix = threaded(threads, quote(bellPolynomials(G))), faa = threaded(threads, quote(faaDiBruno(F, G))))
})
sums <- m * (n + 1) * (n + 2) / 2
cat(sprintf("\nOne G for %d columns of F, n = %d, ms a call (x floor a pair for its sums)\n", m, n))
print(data.frame(
  threads = c(1L, Quorvane:::thread_count(NULL)), matrix_ms = signif(one_inner["matrix", ], 3),
  faa_ms = signif(one_inner["faa", ], 3), x_matrix = round(one_inner["faa", ] / one_inner["matrix", ], 1),
  x_floor = round(one_inner["faa", ] * 1e6 / (sums / 4) / floor_ns, 2)
), row.names = FALSE)

# The moments functions against one matrix of the same n.
x <- rnorm(100)
t <- median_of(list(moments = quote(momentsFromCumulants(x)), cumulants = quote(cumulantsFromMoments(x)),
  matrix = quote(bellPolynomials(x))))$median * 1e6
cat("\nMoments, n = 100, microseconds a call\n")
print(signif(t, 3))
