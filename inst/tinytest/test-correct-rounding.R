# accuracy = "correct": what it refuses, and what it says where the package
# was built without GNU MPFR.
source("helpers/skips.R", local = TRUE)

# the mode refuses the trace and says when it is missing
local({
  expect_error(bellPolynomials(1:3, verbose = TRUE, accuracy = "correct"),
    "cannot be combined with accuracy = \"correct\"", fixed = TRUE)
  expect_error(bellPolynomials(1:3, accuracy = "exact"), "accuracy must be \"recurrence\" or \"correct\"", class = "quorvane_value_error")
  if (has_mpfr()) {
    expect_identical(bellPolynomials(1:3, verbose = FALSE, accuracy = "correct"), bellPolynomials(1:3))
    expect_identical(bellPolynomials(integer(0), accuracy = "correct"), matrix(1, 1, 1))
    expect_error(bellPolynomials(rep(1, 1031), accuracy = "correct"), "at most 1030")
  } else {
    expect_error(bellPolynomials(1:3, accuracy = "correct"),
      "accuracy = \"correct\" needs the GNU MPFR library, which this installation of Quorvane was built without",
      fixed = TRUE, class = "quorvane_unavailable_error")
  }
})
