# The unit tests, in inst/tinytest; the longer ones run where NOT_CRAN is
# "true" (tools/test.sh runs them all from the source tree).
if (requireNamespace("tinytest", quietly = TRUE)) tinytest::test_package("Quorvane")
