# Moments and cumulants against exact rational arithmetic.  The exact values
# come from closed forms (gamma, normal), Stirling numbers (Poisson) and
# Bernoulli numbers (uniform), never from the recurrence under test.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/moments.R", local = TRUE)
if (!has_gmp()) exit_file("gmp is not installed")

u <- 2^-53

# The double nearest to each element of a bigq vector, zero or in the normal
# range, ties to even.  gmp converts towards zero, so the answer is that
# double or the next one away from zero.
nearest_doubles <- function(q) {
  toward <- as.double(q)
  if (any(toward == 0)) {
    out <- numeric(length(q))
    out[toward != 0] <- nearest_doubles(q[toward != 0])
    return(out)
  }
  ulp <- 2^(floor(log2(abs(toward))) - 52)
  away <- toward + sign(toward) * ulp
  below <- abs(q - gmp::as.bigq(toward))
  above <- abs(gmp::as.bigq(away) - q)
  even <- (abs(toward) / ulp) %% 2 == 0
  ifelse(as.logical(below < above) | (as.logical(below == above) & even), toward, away)
}

relative_errors <- function(computed, exact) {
  abs(as.double((gmp::as.bigq(computed) - exact) / exact))
}

# c(f(1), f(1) * f(2), ...) for a function f returning bigq scalars.
running_products <- function(n, f) {
  out <- vector("list", n)
  p <- gmp::as.bigq(1)
  for (i in seq_len(n)) {
    p <- p * f(i)
    out[[i]] <- p
  }
  do.call(c, out)
}

# Gamma distribution of shape a and scale s (bigq): kappa[j] = a s^j (j-1)!,
# m[i] = s^i a (a + 1) ... (a + i - 1).
gamma_cumulants <- function(n, a, s) a * running_products(n, function(j) s * if (j == 1) 1 else j - 1)
gamma_moments <- function(n, a, s) running_products(n, function(i) s * (a + i - 1))

# Poisson distribution of mean lambda: the moments are the Touchard
# polynomials, m[i] = sum_k S(i, k) lambda^k, with S(i, k) the Stirling
# numbers of the second kind.
poisson_moments <- function(n, lambda) {
  lambda <- gmp::as.bigq(lambda)
  powers <- c(gmp::as.bigq(1), running_products(n, function(k) lambda))
  S <- gmp::as.bigz(1)
  out <- vector("list", n)
  for (i in seq_len(n)) {
    S <- c(S, gmp::as.bigz(0)) * gmp::as.bigz(0:i) + c(gmp::as.bigz(0), S)
    out[[i]] <- sum(gmp::as.bigq(S) * powers[seq_len(i + 1)])
  }
  do.call(c, out)
}

# Normal distribution: m[i] = sum_k i! / (k! (i - 2k)!) mu^(i - 2k) (v / 2)^k.
normal_moment <- function(i, mu, v) {
  k <- 0:(i %/% 2)
  terms <- lapply(k, function(k) {
    gmp::as.bigq(gmp::factorialZ(i) / (gmp::factorialZ(k) * gmp::factorialZ(i - 2 * k))) *
      gmp::as.bigq(mu)^(i - 2 * k) * (gmp::as.bigq(v) / 2)^k
  })
  sum(do.call(c, terms))
}

# Uniform distribution on (0, 1): kappa[1] = 1/2, kappa[j] = B[j] / j for
# j >= 2, with the Bernoulli numbers from sum_{k=0}^{n} C(n+1, k) B[k] = 0.
uniform_cumulants <- function(n) {
  B <- gmp::as.bigq(1) # B[0]
  for (i in seq_len(n)) {
    k <- 0:(i - 1)
    B <- c(B, -sum(gmp::as.bigq(gmp::chooseZ(i + 1, k)) * B) / (i + 1))
  }
  kappa <- B[-1] / gmp::as.bigq(seq_len(n))
  kappa[1] <- gmp::as.bigq(1, 2)
  kappa
}

# binomial coefficients are the nearest doubles, through row 1029
local({
  next_row <- pascal_rows()
  checked <- c(0, 1, 56, 57, 100, 101, 500, 1000, 1029)
  for (r in 0:1029) {
    row <- next_row()
    if (r %in% checked) {
      expect_identical(row, nearest_doubles(gmp::as.bigq(gmp::chooseZ(r, 0:r))), info = paste("row", r))
    }
  }
})

# moments match the exact moments of gamma, Poisson and normal distributions
local({
  a <- gmp::as.bigq(1, 3)
  s <- gmp::as.bigq(1, 512) # keeps all 1030 moments in range
  bell <- poisson_moments(218, 1) # Bell numbers; the 219th exceeds the largest double
  cases <- list(
    list(name = "gamma, shape 1/3, n = 1030", kappa = nearest_doubles(gamma_cumulants(1030, a, s)),
      exact = gamma_moments(1030, a, s), tolerance = 2 * u),
    list(name = "gamma, shape 5/2, n = 100", kappa = nearest_doubles(gamma_cumulants(100, gmp::as.bigq(5, 2), s)),
      exact = gamma_moments(100, gmp::as.bigq(5, 2), s), tolerance = 2 * u),
    list(name = "Poisson, mean 1, n = 218", kappa = rep(1, 218), exact = bell, tolerance = 3 * u),
    list(name = "Poisson, mean 1/4, n = 200", kappa = rep(0.25, 200), exact = poisson_moments(200, gmp::as.bigq(1, 4)),
      tolerance = 8 * u)
  )
  for (case in cases) {
    errors <- relative_errors(momentsFromCumulants(case$kappa), case$exact)
    expect_lt(max(errors), case$tolerance, info = case$name)
  }
  # the normal distribution, mean 1/32 and variance 1/1024, at a few orders
  kappa <- c(1 / 32, 1 / 1024, rep(0, 1028))
  m <- momentsFromCumulants(kappa)
  for (i in c(1, 2, 3, 10, 101, 1030)) {
    expect_lt(relative_errors(m[i], normal_moment(i, gmp::as.bigq(1, 32), gmp::as.bigq(1, 1024))), 10 * u,
      info = paste("normal, i =", i))
  }
  expect_identical(m[1:2], c(1 / 32, 1 / 32^2 + 1 / 1024))
})

# with cumulants of both signs the error follows the cancellation ratio
local({
  # Uniform(0, 1), m[i] = 1 / (i + 1): at i = 30 the terms exceed the moment
  # by a factor of 2e11
  n <- 30
  kappa <- nearest_doubles(uniform_cumulants(n))
  expect_identical(kappa[1:3], c(1 / 2, 1 / 12, 0))
  m <- momentsFromCumulants(kappa)
  ratio <- momentsFromCumulants(abs(kappa)) * (1:n + 1)
  errors <- relative_errors(m, 1 / gmp::as.bigq(1:n + 1))
  expect_true(all(errors < 4 * ratio * u))
  expect_gt(ratio[n], 1e11)
  expect_lt(errors[n], 1e-4) # not every digit is lost
})

# cumulants match the exact cumulants where the moments determine them
local({
  s <- gmp::as.bigq(1, 512)
  half <- gmp::as.bigq(1, 2)
  cases <- list(
    # kappa[i] / m[i] falls like i^(-1/3): mild cancellation
    list(name = "gamma, shape 1/3, n = 1030", a = gmp::as.bigq(1, 3), s = s, n = 1030, tolerance = 3e-15),
    # exponential: m[i] = i!, kappa[i] = (i - 1)! = m[i] / i, so rounding m
    # alone moves kappa[i] by up to about i u
    list(name = "exponential, n = 170", a = gmp::as.bigq(1), s = gmp::as.bigq(1), n = 170, tolerance = 4e-14),
    # kappa[i] / m[i] falls like i^(-5/2); the Bell-polynomial formula loses
    # every digit here
    list(name = "gamma, shape 5/2, n = 50", a = gmp::as.bigq(5, 2), s = half, n = 50, tolerance = 1e-11)
  )
  for (case in cases) {
    m <- nearest_doubles(gamma_moments(case$n, case$a, case$s))
    errors <- relative_errors(cumulantsFromMoments(m), gamma_cumulants(case$n, case$a, case$s))
    expect_lt(max(errors), case$tolerance, info = case$name)
  }
})

# cumulants are close to the exact cumulants of the moments as given
local({
  # Against the exact cumulants of the rounded moments, rather than of the
  # distribution, the error is the method's alone.  Gamma, shape 5/2: kappa[i]
  # is 1e-4 of m[i] at i = 100.
  n <- 100
  m <- nearest_doubles(gamma_moments(n, gmp::as.bigq(5, 2), gmp::as.bigq(1, 2)))
  exact_m <- gmp::as.bigq(m)
  exact <- vector("list", n)
  for (i in seq_len(n)) { # m[i] = sum_{j=1}^{i} C(i-1, j-1) kappa[j] m[i-j], solved for kappa[i]
    j <- seq_len(i - 1)
    lower <- if (i > 1) sum(gmp::as.bigq(gmp::chooseZ(i - 1, j - 1)) * do.call(c, exact[j]) * exact_m[i - j]) else 0
    exact[[i]] <- exact_m[i] - lower
  }
  errors <- relative_errors(cumulantsFromMoments(m), do.call(c, exact))
  expect_lt(max(errors), 3e-12)
})

# integer data whose terms stay below 2^53 go both ways exactly
local({
  bell <- as.double(poisson_moments(20, 1)) # the Bell numbers, up to 5.2e13
  double_factorials <- rep(0, 20)
  double_factorials[seq(2, 20, 2)] <- cumprod(seq(1, 19, 2))
  cases <- list(
    list(name = "Poisson, mean 1", kappa = rep(1, 20), m = bell),
    list(name = "standard normal", kappa = c(0, 1, rep(0, 18)), m = double_factorials),
    list(name = "exponential", kappa = cumprod(c(1, 1:17)), m = cumprod(1:18))
  )
  for (case in cases) {
    expect_identical(momentsFromCumulants(case$kappa), case$m, info = case$name)
    expect_identical(cumulantsFromMoments(case$m), case$kappa, info = case$name)
  }
})

# round trips return the input
local({
  long <- nearest_doubles(gamma_cumulants(1030, gmp::as.bigq(1, 3), gmp::as.bigq(1, 512)))
  set.seed(11)
  cases <- list(
    list(name = "gamma, shape 1/3, n = 1030", kappa = long, tolerance = 3e-15),
    list(name = "mixed signs", kappa = c(0.5, 2, -1, 0.25, 3), tolerance = 1e-15),
    # cumulants growing like (j - 1)!, as those of many distributions do
    list(name = "random, factorial growth", kappa = cumprod(c(1, 1:199) / 64) * runif(200, 0.5, 1),
      tolerance = 1e-14)
  )
  for (case in cases) {
    back <- cumulantsFromMoments(momentsFromCumulants(case$kappa))
    expect_lt(max(abs(back - case$kappa) / abs(case$kappa)), case$tolerance, info = case$name)
  }
  m <- momentsFromCumulants(long)
  expect_lt(max(abs(momentsFromCumulants(cumulantsFromMoments(m)) / m - 1)), 3e-15)
})
