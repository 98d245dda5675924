# Exact references shared by the tests of the correctly rounded modes and
# of the named numbers (gmp's rationals), and the skip for a build without
# GNU MPFR.

has_mpfr <- function() {
  !inherits(try(bellPolynomials(1, accuracy = "correct"), silent = TRUE), "try-error")
}
skip_without_mpfr <- function() if (!has_mpfr()) skip("built without GNU MPFR")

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
