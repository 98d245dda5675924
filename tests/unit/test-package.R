test_that("the package's citation and help topics are complete", {
  expect_silent(citation <- utils::citation("Quorvane"))
  expect_identical(format(citation$author, include = "given"), "The Quorvane authors")
  concepts <- c("Stirling", "Lah", "Bell numbers", "complete Bell", "ordinary Bell", "derivative", "composition",
    "Faa di Bruno", "cumulants")
  for (concept in concepts) {
    found <- utils::help.search(concept, package = "Quorvane")$matches
    expect_gt(NROW(found), 0, label = concept)
  }
  # the package's own page is listed, not internal
  page <- utils::help.search("derivative", package = "Quorvane")$matches
  expect_true("Quorvane-package" %in% page$Name)
})

test_that("unloading lets the namespace and the library go", {
  got <- run_child(c(
    "for (cycle in 1:3) {",
    "  finalised <- FALSE",
    "  reg.finalizer(asNamespace('Quorvane'), function(e) finalised <<- TRUE)",
    "  B <- bellPolynomials(runif(500))",
    "  unloadNamespace('Quorvane')",
    "  invisible(gc()); invisible(gc())",
    "  cat('cycle', finalised, any(grepl('Quorvane', names(getLoadedDLLs()))), '\\n')",
    "  library(Quorvane)",
    "}",
    "cat('works', identical(bellPolynomials(c(1, 1))[3, 2], 1), '\\n')"
  ))
  expect_identical(sum(got == "cycle TRUE FALSE "), 3L, info = paste(got, collapse = "\n"))
  expect_true(any(got == "works TRUE "), info = paste(got, collapse = "\n"))
})
