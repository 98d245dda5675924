# Every way out of a call leaves R and the caller as they were, and the
# caller's floating-point state, locale or libraries change nothing.  The
# other libraries and native callers are tiny ones of the tests' own
# (native/, beside these files).
source("helpers/skips.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
source("helpers/native.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (on_windows()) exit_file("on windows")
unbuilt <- Filter(function(name) is.null(native_library(name)), c("caller", "locale", "altrep", "interposer"))
if (length(unbuilt) > 0) exit_file(paste("could not build", paste(unbuilt, collapse = ", ")))

# a native caller's rounding and unmasked exceptions change neither results, trace nor its state
local({
  caller <- native_library("caller")
  dyn.load(caller)
  on.exit(dyn.unload(caller))
  routine <- the_routine()
  inputs <- list(c(Inf, 1, 1), c(NA, 1, 1), rep(1, 300), c(1 / 3, 2, -0.7, 1e-310, 5e-324))
  traced <- c(1 / 3, 2, -0.7, 1e-310, 5e-324)
  expected_trace <- capture.output(invisible(bellPolynomials(traced, TRUE)))
  for (round in 0:2) {
    for (traps in c(0L, 3L)) {
      label <- sprintf("rounding %d, traps %d", round, traps)
      for (x in inputs) {
        got <- .Call("call_under", routine, x, 0L, round, traps)
        expect_same_bits(got[[1]], bellPolynomials(x), info = label)
        expect_true(got[[2]] && got[[3]], info = label)
      }
      trace <- capture.output(got <- .Call("call_under", routine, traced, 1L, round, traps))
      expect_identical(trace, expected_trace, info = label)
    }
  }
})

# another C++ library's global locale does not reach the trace
local({
  library <- native_library("locale")
  dyn.load(library)
  on.exit(dyn.unload(library))
  x <- c(1.5, -2.25, 1e-5)
  expected <- capture.output(bellPolynomials(x, TRUE))
  .C("set_comma_locale", 1L)
  got <- capture.output(bellPolynomials(x, TRUE))
  .C("set_comma_locale", 0L)
  expect_identical(got, expected)
  expect_identical(expected[1:2], c("1 1 1 1.5", "1 1.5 1"))
})

# an interrupt taken in R's allocator, or in a collection, loses nothing
local({
  caller <- native_library("caller")
  # The collector runs at every allocation, so that an interrupt is taken
  # wherever the call allocates, and the caller rounds upward all along.
  output <- run_child(c(
    sprintf("dyn.load('%s')", caller),
    "routine <- getNativeSymbolInfo('_Quorvane_bellPolynomials', 'Quorvane')",
    "used <- function() gc(full = TRUE)[, 2]",
    "interrupt <- function(x, verbose, times) {",
    "  rounding <- integer(0)",
    "  for (r in seq_len(times)) {",
    "    tryCatch({",
    "      system(sprintf('(sleep 0.2; kill -INT %d) &', Sys.getpid()))",
    "      sink(nullfile())",
    "      repeat {",
    "        gctorture(TRUE)",
    "        .Call(routine, x, verbose)",
    "        gctorture(FALSE)",
    "      }",
    "    }, interrupt = function(e) {",
    "      gctorture(FALSE)",
    "      rounding <<- c(rounding, .Call('rounding'))",
    "    }, finally = if (sink.number() > 0) sink())",
    "  }",
    "  rounding",
    "}",
    "invisible(.Call('set_rounding', 1L))",
    "invisible(interrupt(rep(1, 400), 0L, 1))",
    "before <- used()",
    "rounding <- c(interrupt(rep(1, 400), 0L, 5), interrupt(rep(1, 40), 1L, 5))",
    "growth <- used() - before",
    "invisible(.Call('set_rounding', 0L))",
    "cat(rounding, all(growth < 0.5), '\\n')"
  ))
  # The caller's upward rounding was in place when each interrupt reached it.
  expect_identical(output, "1 1 1 1 1 1 1 1 1 1 TRUE ")
})

# a calling handler that changes the rounding mode and resumes changes no result
local({
  caller <- native_library("caller")
  output <- run_child(c(
    sprintf("dyn.load('%s')", caller),
    "set.seed(3)",
    "x <- rnorm(1030) / 4",
    "expected <- bellPolynomials(x)",
    "resumed <- FALSE",
    "invisible(withCallingHandlers({",
    "  system(sprintf('(sleep 0.3; kill -INT %d) &', Sys.getpid()))",
    "  for (r in 1:2000) {",
    "    B <- bellPolynomials(x)",
    "    if (resumed) break",
    "  }",
    "}, interrupt = function(e) {",
    "  .Call('set_rounding', 1L)",
    "  resumed <<- TRUE",
    "  invokeRestart('resume')",
    "}))",
    "after <- .Call('rounding')",
    "invisible(.Call('set_rounding', 0L))",
    "cat(resumed, identical(B, expected), after, '\\n')"
  ))
  # The handler's rounding held in R until the call ended, and not in it.
  expect_identical(output, "TRUE TRUE 0 ")
})

# a thread with a small stack runs the longest input
local({
  # How much stack R's own allocator takes differs between architectures;
  # on all of them the bits stage's builds refuse any frame above 8 kB.
  if (skip_rest_unless(R.version$arch == "x86_64", "the stack R's allocator needs is measured on x86-64")) return()
  caller <- native_library("caller")
  # No frame of the computation is larger than a few kilobytes: 24 kB of
  # stack hold the routine, its glue and R's allocator.
  output <- run_child(c(
    sprintf("dyn.load('%s')", caller),
    "routine <- getNativeSymbolInfo('_Quorvane_bellPolynomials', 'Quorvane')",
    "set.seed(4)",
    "x <- rnorm(1030)",
    "B <- .Call('call_on_small_stack', routine, x, 24L)",
    "cat(identical(B, bellPolynomials(x)), '\\n')"
  ))
  expect_identical(output, "TRUE ")
})

# another library's C and precompute_combinations do not replace the package's
local({
  interposer <- native_library("interposer")
  output <- run_child(
    "cat(identical(bellPolynomials(c(2, 3, 5)), rbind(c(1, 0, 0, 0), c(0, 2, 0, 0), c(0, 3, 4, 0), c(0, 5, 18, 8))), '\\n')",
    before = sprintf("dyn.load('%s', local = FALSE)", interposer)
  )
  expect_identical(output, "TRUE ")
})

# a vector whose data cannot be read gives its class's error and gives back the caller's rounding
local({
  caller <- native_library("caller")
  altrep <- native_library("altrep")
  dyn.load(caller)
  on.exit(dyn.unload(caller))
  dyn.load(altrep)
  on.exit(dyn.unload(altrep), add = TRUE)
  x <- .Call("unreadable_doubles", 6)
  expect_identical(length(x), 6L)
  modes <- list(list(FALSE, "recurrence"), list(TRUE, "recurrence"))
  if (Quorvane:::correct_rounding_available()) modes <- c(modes, list(list(FALSE, "correct")))
  upward <- function(expr) { # the error of expr, and whether upward rounding survived it
    .Call("set_rounding", 1L)
    e <- tryCatch(expr, error = identity)
    round <- .Call("rounding")
    .Call("set_rounding", 0L)
    list(if (inherits(e, "error")) conditionMessage(e) else "no error", round == 1L)
  }
  expected <- list("the data of this vector cannot be read", TRUE)
  for (mode in modes) {
    label <- paste(mode, collapse = " ")
    expect_identical(upward(bellPolynomials(x, mode[[1]], mode[[2]])), expected, info = label)
  }
  # a native caller's call of the registered routine, and the many points
  expect_identical(upward(.Call("call_under", the_routine(), x, 1L, 1L, 0L)), expected)
  expect_identical(upward(bellArray(x)), expected)
  expect_identical(upward(faaDiBruno(c(1, x), x)), expected)
  expect_identical(upward(faaDiBruno(.Call("unreadable_doubles", 7), rep(1, 6))), expected)
})
