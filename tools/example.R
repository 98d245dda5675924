library(Quorvane)
# Partial Bell polynomials at x = (1, 1, 1, 1, 1, 1): Stirling numbers of the
# second kind. Row i + 1, column k + 1 holds B[i, k].
B <- bellPolynomials(rep(1, 6))
B
# Bell numbers: the complete Bell polynomials are the row sums.
rowSums(B)
# Every term of a tiny computation: "i k j+1 term", then its three factors.
invisible(bellPolynomials(c(2, 3), verbose = TRUE))
