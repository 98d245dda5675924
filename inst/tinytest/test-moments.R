# Moments and cumulants: the compiled recurrences against the same
# recurrences in R's arithmetic, and what they refuse and keep.
source("helpers/skips.R", local = TRUE)
source("helpers/expectations.R", local = TRUE)
source("helpers/moments.R", local = TRUE)

# the compiled recurrences give the bits of the recurrences in R's arithmetic
local({
  if (skip_rest_unless(binary64(), not_binary64)) return()
  set.seed(23)
  inputs <- list(
    normal = rnorm(300), wide = rnorm(200) * 2^sample(-500:500, 200), long = runif(1030),
    growing = cumprod(c(1, 1:170)), zeros = c(0, -0, 1, 0, -2, 0),
    special = c(1, 2, NA, 3, NaN, Inf), overflow = c(1e300, 1e300, -1e300, 5), one = 3, none = numeric(0)
  )
  for (name in names(inputs)) {
    x <- inputs[[name]]
    expect_identical(momentsFromCumulants(x), moments_of(x), info = paste("moments", name))
    expect_identical(cumulantsFromMoments(x), cumulants_of(x), info = paste("cumulants", name))
  }
})

# arguments that are not numeric, or longer than 1030, are refused by name
local({
  convert <- "; convert it to the numbers it stands for"
  cases <- list(
    list(x = "a", what = "a character vector"),
    list(x = 1i, what = "a complex vector; take Re() or Mod() of it"),
    list(x = list(1, 2), what = "a list"),
    list(x = NULL, what = "NULL"),
    list(x = factor(c("b", "a")), what = paste0("a factor", convert)),
    list(x = ordered("a"), what = paste0("a factor", convert)),
    list(x = as.Date("2024-01-01"), what = paste0('an object of class "Date"', convert)),
    list(x = as.difftime(1, units = "secs"), what = paste0('an object of class "difftime"', convert)),
    list(x = data.frame(a = 1:2), what = "a data frame"),
    list(x = matrix("a"), what = "a character matrix"),
    list(x = sum, what = "a function")
  )
  functions <- list(kappa = momentsFromCumulants, m = cumulantsFromMoments)
  for (name in names(functions)) {
    f <- functions[[name]]
    for (case in cases) {
      expect_error(f(case$x), sprintf("%s must be a numeric vector, not %s", name, case$what),
        fixed = TRUE, info = paste(name, case$what))
    }
    expect_error(f(rep(1, 1031)), paste(name, "has 1031 elements; at most 1030 are supported"), fixed = TRUE)
    expect_error(f(seq_len(1e6)), paste(name, "has 1000000 elements; at most 1030"), fixed = TRUE)
    expect_error(f(letters[1:2000]), paste(name, "must be a numeric vector"), fixed = TRUE)
    expect_length(f(rep(1, 1030)), 1030)
  }
})

# the result is a plain double vector of the input's length
local({
  x <- c(0.5, 2, -1)
  for (f in list(momentsFromCumulants, cumulantsFromMoments)) {
    expect_identical(f(numeric(0)), numeric(0))
    expect_identical(f(integer(0)), numeric(0))
    for (value in list(2.5, -3, 0, Inf, -Inf, NA_real_, 7L)) {
      expect_identical(f(value), as.double(value))
    }
    plain <- f(x)
    expect_identical(attributes(plain), NULL)
    expect_identical(f(c(a = 0.5, b = 2, c = -1)), plain)
    expect_identical(f(matrix(x, ncol = 1)), plain)
    expect_identical(f(structure(x, class = "measurement", units = "m")), plain)
    expect_identical(f(c(2L, 3L)), f(c(2, 3)))
  }
})

# NA and infinite elements reach every later element and no earlier one
local({
  cases <- list(
    list(x = c(1, NA, 2, 3), moments = c(1, NA, NA, NA), cumulants = c(1, NA, NA, NA)),
    list(x = c(2, 1, NaN), moments = c(2, 5, NaN), cumulants = c(2, -3, NaN)),
    list(x = c(1, Inf, 1), moments = c(1, Inf, Inf), cumulants = c(1, Inf, -Inf))
  )
  # (expect_equal: which of NA and NaN comes out is the hardware's business)
  for (case in cases) {
    expect_equal(momentsFromCumulants(case$x), case$moments, info = one_line(case$x))
    expect_equal(cumulantsFromMoments(case$x), case$cumulants, info = one_line(case$x))
  }
})
