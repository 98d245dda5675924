# Every way out of a call leaves R and the caller as they were.
source("helpers/expectations.R", local = TRUE)
source("helpers/native.R", local = TRUE)

# the call needs no random-number state
local({
  output <- run_child(c(
    "invisible(bellPolynomials(1:5))",
    "fresh <- !exists('.Random.seed', envir = globalenv())",
    "set.seed(1)",
    "lockBinding('.Random.seed', globalenv())",
    "B <- bellPolynomials(c(2, 3))",
    "cat(fresh, identical(B, rbind(c(1, 0, 0), c(0, 2, 0), c(0, 3, 4))), '\\n')"
  ))
  expect_identical(output, "TRUE TRUE ")
})

# the registered routine refuses a long vector before converting it
local({
  gc(reset = TRUE)
  expect_error(.Call("_Quorvane_bellPolynomials", 1:2e8, 0L, PACKAGE = "Quorvane"),
    "x has 200000000 elements; at most 1030 are supported", fixed = TRUE)
  expect_lt(gc()[2, 6], 100) # megabytes of vectors at most in use; converted, 1600
  if (.Machine$sizeof.pointer >= 8) { # 32-bit R makes no vector that long
    for (f in list(momentsFromCumulants, cumulantsFromMoments)) {
      expect_error(f(1:3e9), "has 3000000000 elements; at most 1030 are supported", fixed = TRUE)
    }
  }
})
