# Native helpers compiled for the tests, from tests/unit/native: a
# library built once per session in a temporary folder, or a skip where no
# compiler is at hand.
native_library <- local({
  built <- list()
  function(name) {
    skip_on_cran()
    skip_on_os("windows")
    if (is.null(built[[name]])) {
      dir <- tempfile("native")
      dir.create(dir)
      source <- list.files(test_path("native"), paste0("^", name, "[.]c(pp)?$"))
      file.copy(test_path("native", source), dir)
      old <- setwd(dir)
      on.exit(setwd(old))
      system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", source), stdout = FALSE, stderr = FALSE)
      path <- file.path(dir, paste0(name, .Platform$dynlib.ext))
      if (!file.exists(path)) skip(paste("could not build", name))
      built[[name]] <<- path
    }
    built[[name]]
  }
})

# Runs R code in a child R process with the package loaded (after `before`,
# which runs first), and returns what it prints.
run_child <- function(lines, before = character(0), env = character(0)) {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(before, "library(Quorvane)", lines), script)
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
    stdout = TRUE, stderr = TRUE, timeout = 300,
    env = c(paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)), env)
  )
}

the_routine <- function() getNativeSymbolInfo("_Quorvane_bellPolynomials", "Quorvane")
