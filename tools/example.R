library(Quorvane)
# Partial Bell polynomials at x = (1, 1, 1, 1, 1, 1): Stirling numbers of the
# second kind. Row i + 1, column k + 1 holds B[i, k].
B <- bellPolynomials(rep(1, 6))
B
# Bell numbers: the complete Bell polynomials are the row sums.
rowSums(B)
# Every term of a tiny computation: "i k j+1 term", then its three factors.
invisible(bellPolynomials(c(2, 3), verbose = TRUE))
# Faa di Bruno's sums: the derivatives of exp(exp(t) - 1) at 0, the Bell numbers.
faaDiBruno(rep(1, 7), rep(1, 6))
# The numbers by name, indexed by themselves: S(6, 3), and the Bell number
# B_1030, past the doubles, on the log scale (its number of decimal digits).
stirling2(10)["6", "3"]
floor(bellNumbers(1030, log = TRUE)[["1030"]] / log(10)) + 1
# Series in, series out: the 20th derivative of exp(sin(t)) at t = 0.3.
derivatives(exp(sin(taylorVariable(0.3, 20))))[["20"]]
# Where the terms cancel, the recurrence in doubles can lose every digit;
# accuracy = "correct" (with GNU MPFR) gives the double nearest to each exact value.
x <- c(1, 1 + 2^-27, -0.75 * (1 + 2^-26), 1)
bellPolynomials(x)[5, 3]
tryCatch(bellPolynomials(x, accuracy = "correct")[5, 3], quorvane_error = conditionMessage)
