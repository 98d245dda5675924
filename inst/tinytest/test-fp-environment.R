# Another native library in the same R process may leave upward rounding and
# flush-to-zero switched on.  The results must not change, and that state
# must still be in place afterwards.  A tiny library compiled here plays the
# other library.
source("helpers/skips.R", local = TRUE)
source("helpers/reference.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
if (on_windows()) exit_file("on windows")

# The other library, built once for the file in a temporary folder; NULL
# where it cannot be built.
build_hostile <- function() {
  dir <- tempfile()
  dir.create(dir)
  source <- file.path(dir, "hostile.c")
  writeLines(c(
    "#include <fenv.h>",
    "#if defined(__x86_64__) || defined(__i386__)",
    "#include <xmmintrin.h>",
    "static void flush_to_zero(int on) {",
    "  unsigned int ftz_daz = 0x8040;",
    "  _mm_setcsr(on ? (_mm_getcsr() | ftz_daz) : (_mm_getcsr() & ~ftz_daz));",
    "}",
    "static int flushing(void) { return (_mm_getcsr() & 0x8040) == 0x8040; }",
    "#elif defined(__aarch64__)",
    "static unsigned long fpcr(void) { unsigned long v; __asm__ volatile(\"mrs %0, fpcr\" : \"=r\"(v)); return v; }",
    "static void flush_to_zero(int on) {",
    "  unsigned long v = on ? (fpcr() | (1ul << 24)) : (fpcr() & ~(1ul << 24));",
    "  __asm__ volatile(\"msr fpcr, %0\" : : \"r\"(v));",
    "}",
    "static int flushing(void) { return (fpcr() >> 24) & 1; }",
    "#else",
    "static void flush_to_zero(int on) { (void)on; }",
    "static int flushing(void) { return 1; }",
    "#endif",
    "void set_hostile(int *on) {",
    "  fesetround(*on ? FE_UPWARD : FE_TONEAREST);",
    "  flush_to_zero(*on);",
    "}",
    "void hostile_state(int *state) {",
    "  state[0] = fegetround() == FE_UPWARD;",
    "  state[1] = flushing();",
    "}"
  ), source)
  status <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", shQuote(source)), stdout = FALSE, stderr = FALSE)
  if (status != 0) {
    return(NULL)
  }
  file.path(dir, paste0("hostile", .Platform$dynlib.ext))
}

hostile_library <- function(path) {
  dll <- dyn.load(path)
  list(
    set = function(on) invisible(.C("set_hostile", as.integer(on), PACKAGE = "hostile")),
    state = function() as.logical(.C("hostile_state", integer(2), PACKAGE = "hostile")[[1]]),
    unload = function() dyn.unload(dll[["path"]])
  )
}

hostile_path <- build_hostile()
if (is.null(hostile_path)) exit_file("no C compiler")

# upward rounding and flush-to-zero set by another library change nothing
local({
  hostile <- hostile_library(hostile_path)
  on.exit(hostile$unload())
  set.seed(12)
  inputs <- list(
    subnormal = c(1e-160, 1e-160, 3e-170, 2e-155),
    random = rnorm(40) * 10^runif(40, -100, 100),
    ones = rep(1, 150)
  )
  expected <- lapply(inputs, bellPolynomials)
  sink(nullfile())
  expected_traced <- bellPolynomials(inputs$subnormal, TRUE)
  sink()
  # B[3, 2] = 3 x1 x2 is subnormal, 3e-320: flushed to zero it would be 0
  expect_true(expected$subnormal[4, 3] > 0 && expected$subnormal[4, 3] < .Machine$double.xmin)

  hostile$set(TRUE)
  got <- lapply(inputs, bellPolynomials)
  sink(nullfile())
  got_traced <- bellPolynomials(inputs$subnormal, TRUE)
  sink()
  failed <- tryCatch(bellPolynomials("a"), error = function(e) "error")
  # B[3, 2] = 3 x1 x2 and the moments' terms alike
  moments <- momentsFromCumulants(c(3e-310, 2e-310, 1))
  cumulants <- cumulantsFromMoments(c(3e-310, 2e-310, 1))
  state <- hostile$state()
  hostile$set(FALSE)

  expect_identical(state, c(TRUE, TRUE))
  expect_identical(failed, "error")
  expect_same_bits(moments, momentsFromCumulants(c(3e-310, 2e-310, 1)))
  expect_same_bits(cumulants, cumulantsFromMoments(c(3e-310, 2e-310, 1)))
  expect_true(moments[2] > 0)
  for (name in names(inputs)) expect_same_bits(got[[name]], expected[[name]], info = name)
  expect_same_bits(got_traced, expected_traced)
})

# the log scale's converters are not moved by the caller's modes
local({
  hostile <- hostile_library(hostile_path)
  on.exit(hostile$unload())
  set.seed(5)
  x <- c(5e-324, -2.5e-310, rnorm(200) * 10^runif(200, -300, 300), 0, -0, NA, NaN, Inf)
  L <- structure(c(-745, -744.44, -708.9, runif(200, -700, 700)), sign = rep(c(1, -1), length.out = 203))
  expected <- list(toLogScale(x), fromLogScale(L))
  hostile$set(TRUE)
  got <- list(toLogScale(x), fromLogScale(L))
  state <- hostile$state()
  hostile$set(FALSE)
  expect_identical(state, c(TRUE, TRUE))
  expect_same_bits(got[[1]], expected[[1]])
  expect_same_bits(attr(got[[1]], "sign"), attr(expected[[1]], "sign"))
  expect_same_bits(got[[2]], expected[[2]])
  # subnormal numbers are numbers: 5e-324 has a logarithm and a sign
  expect_identical(attr(got[[1]], "sign")[1:2], c(1, -1))
  expect_true(got[[2]][1] > 0)
})
