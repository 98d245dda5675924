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

test_that("the vignette's page loads nothing from the network, whatever the markdown package", {
  skip_on_cran()
  skip_if_not_installed("knitr")
  skip_if_not_installed("markdown")
  # the source package as R CMD build sees it, in a folder of its own
  root <- system.file(package = "Quorvane")
  vignettes <- test_path("..", "..", "vignettes")
  skip_if_not(dir.exists(vignettes), "the tests run outside the source tree")
  copy <- tempfile("vignettes")
  dir.create(file.path(copy, "vignettes"), recursive = TRUE)
  file.copy(list.files(vignettes, full.names = TRUE), file.path(copy, "vignettes"))
  file.copy(file.path(root, "DESCRIPTION"), copy)
  tools::buildVignettes(dir = copy, quiet = TRUE)
  page <- paste(readLines(file.path(copy, "vignettes", "bell-polynomials-at-work.html"), warn = FALSE),
    collapse = "\n")
  remote <- regmatches(page, gregexpr("(src|href)=[\"']?(https?:)?//[^\"' >]*", page))[[1]]
  expect_identical(remote, character(0))
  expect_true(grepl("<img src=\"data:image/png;base64", page, fixed = TRUE)) # the figures are in the page
  expect_false(grepl("<script", page, fixed = TRUE))
})
