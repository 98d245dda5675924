# Allocations that fail: each call that cannot get its memory is refused as
# a quorvane_memory_error, and every call after it works.  A child R process
# runs with a malloc that fails on request (native/failing_malloc.c),
# preloaded; `arm(names, bytes, skip, count)` makes the next `count`
# allocations of at least `bytes` from the libraries named fail.
source("helpers/skips.R", local = TRUE)
source("helpers/native.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (Sys.info()[["sysname"]] != "Linux") exit_file("the failing malloc is glibc's interposer")
# a library preloaded already (a sanitizer's runtime) owns the allocator
if (nzchar(Sys.getenv("LD_PRELOAD"))) exit_file("another allocator is preloaded (LD_PRELOAD)")

# The failing malloc, built in a temporary folder; NULL where it cannot be.
build_failing_malloc <- function() {
  dir <- tempfile("malloc")
  dir.create(dir)
  library <- file.path(dir, "failing_malloc.so")
  cc <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CC"), stdout = TRUE)
  source <- normalizePath(file.path("native", "failing_malloc.c"))
  status <- system(paste(cc, "-shared -fPIC -O1 -o", shQuote(library), shQuote(source), "-ldl"),
    ignore.stdout = TRUE, ignore.stderr = TRUE)
  if (status != 0 || !file.exists(library)) {
    return(NULL)
  }
  library
}

failing_malloc_library <- build_failing_malloc()
if (is.null(failing_malloc_library)) exit_file("no C compiler for the failing malloc")

# The lines' output in a child with the failing malloc, which `arm()` arms,
# and the child's exit status.
run_with_failing_malloc <- function(library, lines) {
  out <- run_child(c(
    sprintf("dyn.load(%s)", deparse(library)),
    "arm <- function(names, bytes, skip = 0L, count = 1L) invisible(.C('arm_failures', names, as.double(bytes), as.integer(skip), as.integer(count)))",
    "failures <- function() .C('failures_made', 0L)[[1]]",
    "refused <- function(expr) tryCatch({ expr; 'no error' }, quorvane_memory_error = function(e) 'memory', error = function(e) conditionMessage(e))",
    lines
  ), env = paste0("LD_PRELOAD=", library))
  list(out = out, status = if (is.null(attr(out, "status"))) 0L else attr(out, "status"))
}

# a scratch block that could not grow is allocated afresh by the next call
local({
  library <- failing_malloc_library
  got <- run_with_failing_malloc(library, c(
    "set.seed(1); s <- runif(200); long <- runif(1030)",
    "expected <- bellPolynomials(s)",
    "ok <- identical(bellArray(matrix(s, ncol = 1))[, , 1], expected)",
    # the default mode keeps a block of about half the matrix, 4 MB at
    # n = 1030, the long rows' scratch more: a failure of one grown block
    "arm('libstdc++', 3e6, count = 1000L)",
    "first <- refused(bellPolynomials(long))",
    "cat('first', first, failures() > 0, '\\n')",
    "arm('libstdc++', 3e6, count = 0L)",
    "cat('again', identical(bellPolynomials(s), expected), '\\n')",
    "cat('many', identical(bellArray(matrix(s, ncol = 1))[, , 1], expected), ok, '\\n')",
    "cat('long', identical(bellPolynomials(long), bellPolynomials(long)), '\\n')"
  ))
  expect_identical(got$status, 0L, info = paste(got$out, collapse = "\n"))
  expect_true(any(grepl("^first memory TRUE", got$out)), info = paste(got$out, collapse = "\n"))
  expect_true(all(c("again TRUE ", "many TRUE TRUE ", "long TRUE ") %in% got$out), info = paste(got$out, collapse = "\n"))
})

# an allocation of GMP's that fails is refused, not the end of R
local({
  if (skip_rest_unless(has_mpfr(), "built without GNU MPFR")) return()
  library <- failing_malloc_library
  cases <- c(
    "completeBell(x, accuracy = 'correct')",
    "cumulantsFromMoments(x, accuracy = 'correct')",
    "ordinaryBell(x[1:60], accuracy = 'correct')",
    "faaDiBruno(c(1, x[1:40]), x[1:40], accuracy = 'correct')",
    "bellPolynomials(x[1:200], accuracy = 'correct')"
  )
  for (case in cases) {
    for (skip in c(0L, 10L)) {
      got <- run_with_failing_malloc(library, c(
        "set.seed(3); x <- rnorm(300)",
        sprintf("expected <- %s", case),
        # GMP's allocations come from libgmp, or from the package's own
        # functions in their place
        sprintf("arm('libgmp|Quorvane', 0, skip = %dL, count = 1L)", skip),
        sprintf("first <- refused(%s)", case),
        "cat('failed', failures(), first, '\\n')",
        sprintf("cat('again', identical(%s, expected), '\\n')", case)
      ))
      label <- sprintf("%s, after %d allocations", case, skip)
      expect_identical(got$status, 0L, info = paste(c(label, got$out), collapse = "\n"))
      expect_true(any(got$out == "failed 1 memory "), info = paste(c(label, got$out), collapse = "\n"))
      expect_true(any(got$out == "again TRUE "), info = paste(c(label, got$out), collapse = "\n"))
    }
  }
})
