source("helpers/expectations.R", local = TRUE)
source("helpers/native.R", local = TRUE)

# the package's citation and help topics are complete
local({
  expect_quiet(citation <- utils::citation("Quorvane"))
  expect_identical(format(citation$author, include = "given"), "The Quorvane authors")
  concepts <- c("Stirling", "Lah", "Bell numbers", "complete Bell", "ordinary Bell", "derivative", "composition",
    "Faa di Bruno", "cumulants")
  for (concept in concepts) {
    found <- utils::help.search(concept, package = "Quorvane")$matches
    expect_gt(NROW(found), 0, info = concept)
  }
  # the package's own page is listed, not internal
  page <- utils::help.search("derivative", package = "Quorvane")$matches
  expect_true("Quorvane-package" %in% page$Name)
})

# unloading lets the namespace and the library go
local({
  # a namespace unloaded is collected (R itself keeps the latest one until
  # the next load), and the library goes with it
  got <- run_child(c(
    "invisible(compiler::enableJIT(0)) # compiled loops keep the functions they call",
    "finalised <- 0",
    "for (cycle in 1:5) {",
    "  reg.finalizer(asNamespace('Quorvane'), function(e) finalised <<- finalised + 1)",
    "  B <- bellPolynomials(runif(500))",
    "  unloadNamespace('Quorvane')",
    "  invisible(gc())",
    "  cat('library', any(grepl('Quorvane', names(getLoadedDLLs()))), '\\n')",
    "  library(Quorvane)",
    "}",
    "invisible(gc())",
    "cat('finalised', finalised, '\\n')",
    "cat('works', identical(bellPolynomials(c(1, 1))[3, 2], 1), '\\n')"
  ))
  expect_identical(sum(got == "library FALSE "), 5L, info = paste(got, collapse = "\n"))
  expect_true(any(got %in% c("finalised 4 ", "finalised 5 ")), info = paste(got, collapse = "\n"))
  expect_true(any(got == "works TRUE "), info = paste(got, collapse = "\n"))
})
