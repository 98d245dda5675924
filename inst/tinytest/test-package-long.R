# The vignette, built from the source package as R CMD build builds it.
source("helpers/skips.R", local = TRUE)
if (!at_home_or_not_cran()) exit_file("on CRAN")
for (package in c("knitr", "markdown")) {
  if (!requireNamespace(package, quietly = TRUE)) exit_file(paste(package, "is not installed"))
}

# the source package's vignettes, from the tests in its inst/tinytest
vignettes <- file.path("..", "..", "vignettes")
if (!dir.exists(vignettes)) exit_file("the tests run outside the source tree")

# the vignette's page loads nothing from the network, whatever the markdown package
local({
  # the source package as R CMD build sees it, in a folder of its own
  root <- system.file(package = "Quorvane")
  copy <- tempfile("vignettes")
  dir.create(file.path(copy, "vignettes"), recursive = TRUE)
  file.copy(list.files(vignettes, full.names = TRUE), file.path(copy, "vignettes"))
  file.copy(file.path(root, "DESCRIPTION"), copy)
  # buildVignettes() closes every graphics device, the null device tinytest
  # opens for each file among them, which tinytest then cannot close
  devices <- dev.list()
  tools::buildVignettes(dir = copy, quiet = TRUE)
  if (length(devices) > 0 && is.null(dev.list())) grDevices::pdf(nullfile())
  page <- paste(readLines(file.path(copy, "vignettes", "bell-polynomials-at-work.html"), warn = FALSE),
    collapse = "\n")
  remote <- regmatches(page, gregexpr("(src|href)=[\"']?(https?:)?//[^\"' >]*", page))[[1]]
  expect_identical(remote, character(0))
  expect_true(grepl("<img src=\"data:image/png;base64", page, fixed = TRUE)) # the figures are in the page
  expect_false(grepl("<script", page, fixed = TRUE))
})
