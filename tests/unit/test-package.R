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
