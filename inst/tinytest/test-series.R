# Truncated Taylor series: the coefficients of every function against
# closed forms, identities between them, derivatives against Faa di Bruno's
# sums, many points against one, and the refusals.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/reference.R", local = TRUE)

relative_error <- function(got, want) max(abs(got - want) / pmax(abs(want), 1e-300))

# every elementary function of a + h has the coefficients of its closed form
local({
  order <- 30
  j <- 0:order
  # a point where every function is defined, and one below 0 where most are
  for (a in c(0.3, -0.45)) {
    h <- taylorVariable(a, order)
    z <- complex(real = a, imaginary = -1)
    closed <- list(
      exp = list(exp(h), exp(a) / factorial(j)),
      expm1 = list(expm1(h), c(expm1(a), exp(a) / factorial(j[-1]))),
      sin = list(sin(h), sin(a + j * pi / 2) / factorial(j)),
      cos = list(cos(h), cos(a + j * pi / 2) / factorial(j)),
      sinh = list(sinh(h), (exp(a) - (-1)^j * exp(-a)) / 2 / factorial(j)),
      cosh = list(cosh(h), (exp(a) + (-1)^j * exp(-a)) / 2 / factorial(j)),
      atan = list(atan(h), c(atan(a), (-1)^(j[-1] - 1) * Im(z^(-j[-1])) / j[-1])),
      log1p = list(log1p(h), c(log1p(a), (-1)^(j[-1] + 1) / (j[-1] * (1 + a)^j[-1]))),
      power = list((2 + h)^(1 / 3), choose(1 / 3, j) * (2 + a)^(1 / 3 - j)),
      inverse = list(1 / (2 + h), (-1)^j / (2 + a)^(j + 1))
    )
    if (a > 0) {
      closed$log <- list(log(h), c(log(a), (-1)^(j[-1] + 1) / (j[-1] * a^j[-1])))
      closed$sqrt <- list(sqrt(h), choose(1 / 2, j) * a^(1 / 2 - j))
    }
    for (name in names(closed)) {
      expect_lt(relative_error(coef(closed[[name]][[1]]), closed[[name]][[2]]), 1e-12,
        info = sprintf("%s at %g", name, a))
    }
  }
})

# series satisfy the identities between their functions
local({
  s <- 0.4 + 0.3 * sin(taylorVariable(0.2, 25)) # a series with every coefficient in play
  near <- function(a, b) max(abs(coef(a) - coef(b)))
  expect_lt(near(tan(s), sin(s) / cos(s)), 1e-14)
  expect_lt(near(tanh(s), (exp(2 * s) - 1) / (exp(2 * s) + 1)), 1e-14)
  expect_lt(near(sin(asin(s)), s), 1e-14)
  expect_lt(near(acos(s), pi / 2 - asin(s)), 1e-14)
  expect_lt(near(atan(tan(s)), s), 1e-14)
  expect_lt(near(log(exp(s)), s), 1e-14)
  expect_lt(near(sqrt(s)^2, s), 1e-14)
  expect_lt(near(s^2.5, s * s * sqrt(s)), 1e-14)
  expect_lt(near(2^s, exp(log(2) * s)), 1e-14)
  expect_lt(near(expm1(s), exp(s) - 1), 1e-14)
  # composition and reversion undo each other
  g <- sinh(taylorVariable(0.4, 25))
  identity <- compose(revert(g), g)
  expect_lt(max(abs(coef(identity) - c(0.4, 1, rep(0, 24)))), 1e-13)
  f <- exp(taylorVariable(coef(g)[["0"]], 25))
  expect_lt(near(compose(f, g), exp(g)), 1e-14)
})

# numbers with an exponent of their own give the doubles' results, and go past them
local({
  # the same operations in doubles and in wide numbers, where both are in range
  for (wide in c(FALSE, TRUE)) {
    h <- taylorVariable(0.7, 12, wide = wide)
    got <- coef((3 * sin(h) - h / 4 + 2) / (1 + h^2) * 0.5 - exp(h) + sqrt(h)^3)
    if (!wide) in_doubles <- got
  }
  expect_lt(max(abs(got - in_doubles) / abs(in_doubles)), 1e-14)
  # exp(0.3 + h) at order 400: 1 / 400! is far below the doubles
  L <- coef(exp(taylorVariable(0.3, 400)), log = TRUE)
  expect_lt(max(abs(L - (0.3 - lfactorial(0:400)))), 1e-11)
  expect_true(all(is.finite(coef(exp(sin(taylorVariable(0.3, 1000))), log = TRUE))))
})

# integer series stay exact
local({
  h <- taylorVariable(0, 10)
  expect_identical(coef((1 + h)^5), setNames(choose(5, 0:10), 0:10))
  expect_identical(coef(1 / (1 - h)), setNames(rep(1, 11), 0:10))
  expect_identical(coef(h^0), setNames(c(1, rep(0, 10)), 0:10))
  expect_identical(derivatives(h^3)[["3"]], 6)
  expect_identical(coef(exp(taylor(c(0, 0)))), c("0" = 1, "1" = 0))
})

# derivatives are Faa di Bruno's sums, past the doubles on the log scale
local({
  s <- exp(sin(taylorVariable(0.3, 20)))
  f <- rep(exp(sin(0.3)), 21)
  g <- sin(0.3 + (1:20) * pi / 2)
  expect_lt(relative_error(derivatives(s), faaDiBruno(f, g)[, 1]), 1e-12)
  # The Gumbel generator exp(-t^alpha): the same derivatives as Faa di
  # Bruno's sums on the log scale, of f = exp(-u) and g = t^alpha
  alpha <- 0.5
  t <- 10^(-3:3)
  d <- 300
  L <- derivatives(exp(-taylorVariable(t, d)^alpha), log = TRUE)
  expect_true(all(is.finite(L)))
  expect_identical(unname(attr(L, "sign")), matrix((-1)^(0:d), d + 1, length(t)))
  for (p in c(1, 4, 7)) {
    F <- structure(rep(-t[p]^alpha, d + 1), sign = (-1)^(0:d))
    falling <- cumsum(log(abs(alpha - 0:(d - 1))))
    G <- structure(falling + (alpha - 1:d) * log(t[p]), sign = cumprod(sign(alpha - 0:(d - 1))))
    want <- faaDiBruno(F, G, log = TRUE)
    expect_lt(max(abs(L[, p] - want[, 1])), 1e-9 * max(1, abs(want[, 1])), info = sprintf("t = %g", t[p]))
  }
})

# a series at many points is each point's series, with the same bits on any number of threads
local({
  at <- seq(-0.9, 0.9, length.out = 40)
  make <- function(at) atan(exp(sin(taylorVariable(at, 80))) / (2 + cos(taylorVariable(at, 80))))
  all_points <- with_threads(4, make(at))
  expect_identical(length(all_points), 40L)
  for (p in c(1, 17, 40)) expect_same_bits(coef(all_points[p]), coef(make(at[p])), info = sprintf("point %d", p))
  expect_same_bits(coef(with_threads(1, make(at))), coef(all_points))
  expect_same_bits(coef(with_threads(3, revert(sinh(taylorVariable(at, 40))))),
    coef(with_threads(1, revert(sinh(taylorVariable(at, 40))))))
})

# series print their leading terms and order, and what cannot be done is refused
local({
  s <- exp(taylorVariable(0, 8))
  expect_identical(format(s, digits = 3, terms = 3), "1 + 1 h + 0.5 h^2 + ... + O(h^9)")
  expect_true(any(grepl("order 8 at 0", capture.output(print(s)))))
  expect_identical(dim(as.matrix(taylorVariable(1:3, 4))), c(5L, 3L))
  h <- taylorVariable(0, 5)
  cases <- list(
    list(quote(taylorVariable(0, -1)), "order must be a single whole number from 0 to 100000", "value"),
    list(quote(taylorVariable(NA, 3)), "at must hold finite numbers", "value"),
    list(quote(h < 1), "< is not defined for series", "type"),
    list(quote(h^0.5), "a series whose constant term is 0 has no real power but whole ones", "value"),
    list(quote(revert(h^2)), "coefficient c_1 is 0", "value"),
    list(quote(compose(exp(taylorVariable(1, 5)), h)), "f must be the series at the constant terms of g", "value"),
    list(quote(compose(1, h)), "f must be a series", "type"),
    list(quote(revert(h, accuracy = "correct")), "not yet available for series", "unavailable"),
    list(quote(h + taylorVariable(1, 5)), "series combine only at the same points", "value"),
    list(quote(gamma(h)), "gamma() is not defined for series here", "type")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = paste0("quorvane_", case[[3]], "_error"),
      info = one_line(case[[1]]))
  }
})

# any object given to the series functions gives a series or a classed refusal
local({
  objects <- list(NULL, "a", list(1), sum, new.env(), 1i, factor(1:3), NA, NaN, Inf, numeric(0), matrix(0, 0, 2),
    array(1, c(2, 2, 2)), as.raw(1:3), TRUE, -1, 1e6, c(1, NA), data.frame(a = 1), Sys.Date())
  calls <- list(
    function(v) taylor(v), function(v) taylor(1:3, at = v), function(v) taylorVariable(v, 3),
    function(v) taylorVariable(0, v), function(v) taylorVariable(0, 3) + v, function(v) taylorVariable(0, 3)^v,
    function(v) coef(taylorVariable(0.5, 3), log = v), function(v) revert(v), function(v) compose(v, v),
    function(v) taylorVariable(0, 3, wide = v)
  )
  arithmetic <- c(5, 6)
  for (i in seq_along(calls)) {
    f <- calls[[i]]
    for (v in objects) {
      # with an object of a class that has arithmetic of its own, R itself
      # refuses to choose between the two classes' methods
      if (i %in% arithmetic && is.object(v)) next
      outcome <- tryCatch({
        r <- f(v)
        if (inherits(r, "taylor") || is.numeric(r)) "result" else "other"
      }, quorvane_error = function(e) "refused", error = function(e) conditionMessage(e))
      expect_true(outcome %in% c("result", "refused"), info = paste(one_line(body(f)), one_line(v), outcome))
    }
  }
})
