# The unit tests in tests/unit, run by R CMD check and by tools/test.sh,
# which names topics to run only those (QUORVANE_TEST_TOPICS, separated by
# spaces: "arguments moments" runs test-arguments.R and test-moments.R).
library(Quorvane)
source(file.path("unit", "harness.R"))
topics <- strsplit(Sys.getenv("QUORVANE_TEST_TOPICS"), " +")[[1]]
run_unit_tests("unit", if (length(topics) > 0) topics)
