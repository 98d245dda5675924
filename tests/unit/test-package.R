test_that("the package's citation and help topics are complete", {
  expect_silent(utils::citation("Quorvane"))
  for (concept in c("Stirling", "Lah", "Faa di Bruno", "cumulants")) {
    found <- utils::help.search(concept, package = "Quorvane")$matches
    expect_gt(NROW(found), 0, label = concept)
  }
})
