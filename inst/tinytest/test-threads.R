# The functions of many columns, and long single matrices, on several
# threads: the same bits whatever the number, the option that sets it, and
# an interrupt that stops them.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
source("helpers/native.R", local = TRUE)

# every number of threads gives the bits of one
local({
  set.seed(29)
  specials <- c(0, -0, Inf, -Inf, NaN, NA, 5e-324, 1e308)
  for (n in c(1, 7, 30, 101, 130)) {
    m <- if (n > 100) 23 else 203 # blocks of several sizes, a last one short
    G <- matrix(rnorm(n * m) * 10^runif(n * m, -2, 2), n, m)
    G[sample(length(G), 5)] <- sample(specials, 5, replace = TRUE)
    F <- matrix(rnorm((n + 1) * m), n + 1, m)
    one <- with_threads(1, list(A = bellArray(G), H = faaDiBruno(F, G), inner = faaDiBruno(F, G[, 1])))
    for (threads in c(2, 3, 4)) {
      several <- with_threads(threads, list(A = bellArray(G), H = faaDiBruno(F, G), inner = faaDiBruno(F, G[, 1])))
      for (what in names(one)) {
        expect_same_bits(several[[what]], one[[what]], info = sprintf("%s, n = %d, %d threads", what, n, threads))
      }
    }
  }
  # the workers stay for the next call
  with_threads(4, bellArray(matrix(1, 3, 40)))
  expect_gt(Quorvane:::.pool_size(), 2)
})

# the number of threads is the option's, by default what R packages use
local({
  for (bad in list(0, -1, 2.5, NA, "4", c(2, 3), 1e6)) {
    expect_error(with_threads(bad, bellArray(1:3)), "the option Quorvane.threads must be a whole number",
      class = "quorvane_value_error", info = one_line(bad))
  }
  defaults <- run_child("cat(Quorvane:::default_threads(), '\\n')", env = c("OMP_THREAD_LIMIT=3",
    "_R_CHECK_LIMIT_CORES_="))
  expect_identical(defaults, paste(min(3, max(1, parallel::detectCores() %/% 2)), ""))
  limited <- run_child("cat(Quorvane:::default_threads(), '\\n')", env = "_R_CHECK_LIMIT_CORES_=TRUE")
  expect_true(as.integer(limited) <= 2)
})

# the default thread count comes from the cores the process may use, and loads nothing
local({
  # parallel's .onLoad draws a random number: with .Random.seed locked, a
  # call that loaded it would fail
  got <- run_child(c(
    "set.seed(1); lockBinding('.Random.seed', globalenv())",
    "B <- bellPolynomials(rep(0.5, 400))",
    "X <- bellArray(matrix(0, 5, 3))",
    "cat('loaded', 'parallel' %in% loadedNamespaces(), '\\n')"
  ))
  expect_true(any(got == "loaded FALSE "), info = paste(got, collapse = "\n"))
  if (skip_rest_unless(nzchar(Sys.which("taskset")), "no taskset")) return()
  if (skip_rest_unless(parallel::detectCores() >= 4, "fewer than 4 cores")) return()
  pinned <- system2("taskset", c("-c", "0-3", file.path(R.home("bin"), "Rscript"), "-e",
    shQuote("cat(Quorvane:::default_threads(), '\\n')")), stdout = TRUE,
    env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)))
  expect_identical(pinned, "2 ")
})
