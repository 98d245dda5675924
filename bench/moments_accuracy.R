# The accuracy figures of ?momentsFromCumulants: the error of the default
# mode's moments in units of 2^-53 times the moments of the absolute
# cumulants, m_i(|kappa|), against the correctly rounded moments (within
# half a unit of the exact ones), over families chosen to find the worst
# cases, next to the bound of the recurrence's error analysis, 4 i units;
# and the cancellation ratios of the uniform distribution's moments.  Run
# from the package root, with Quorvane built with GNU MPFR:
#   Rscript bench/moments_accuracy.R [n ...]   (default: 200 500 1030)
library(Quorvane)
lengths <- as.integer(commandArgs(trailingOnly = TRUE))
if (length(lengths) == 0) lengths <- c(200L, 500L, 1030L)
stopifnot(Quorvane:::correct_rounding_available())

# Largest error of m_i over i = 1..n in units of 2^-53 m_i(|kappa|), and
# the largest ratio of the error to the bound 4 i units.
units <- function(kappa) {
  computed <- momentsFromCumulants(kappa)
  exact <- momentsFromCumulants(kappa, accuracy = "correct")
  scale <- momentsFromCumulants(abs(kappa), accuracy = "correct")
  ok <- is.finite(scale) & scale > 0 & is.finite(computed)
  e <- abs(computed - exact)[ok] / scale[ok] * 2^53
  i <- seq_along(kappa)[ok]
  c(units = max(e), of_bound = max(e / (4 * i)))
}

set.seed(41)
families <- list(
  "(-1)^j 0.3 2^(-7 j)" = function(n) (-1)^(1:n) * 0.3 * 2^(-7 * (1:n)),
  "(-1)^j 0.3" = function(n) (-1)^(1:n) * 0.3,
  "(-1)^j sqrt(2) 2^(-4 j)" = function(n) (-1)^(1:n) * sqrt(2) * 2^(-4 * (1:n)),
  "normal" = function(n) rnorm(n) * 2^(-3 * (1:n))
)
rows <- list()
for (name in names(families)) {
  for (n in lengths) {
    u <- units(families[[name]](n))
    rows[[length(rows) + 1]] <- data.frame(family = name, n = n, units = signif(u[["units"]], 3),
      of_bound = signif(u[["of_bound"]], 2))
  }
}
cat("Default mode's moments: largest error in units of 2^-53 m_i(|kappa|), and its largest share of 4 i units\n")
print(do.call(rbind, rows), row.names = FALSE)

# The uniform distribution on (0, 1): cumulants correctly rounded from the
# exact moments 1 / (i + 1); the ratio m_i(|kappa|) / m_i over the true
# moment, and over the computed one.
kappa <- cumulantsFromMoments(1 / (2:51), accuracy = "correct")
absolute <- momentsFromCumulants(abs(kappa), accuracy = "correct")
computed <- momentsFromCumulants(kappa)
shown <- c(20, 30, 50)
cat("\nUniform (0, 1): cancellation ratio m_i(|kappa|) / m_i\n")
print(data.frame(n = shown, over_true = signif(absolute[shown] * (shown + 1), 2),
  over_computed = signif(absolute[shown] / abs(computed[shown]), 2),
  exact_at_doubles = signif(momentsFromCumulants(kappa, accuracy = "correct")[shown], 2)), row.names = FALSE)
