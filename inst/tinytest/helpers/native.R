# Native helpers compiled for the tests from the sources in native/ (beside
# the test files): each a library built into a temporary folder, never
# beside its source, once per file that asks for it; NULL where it cannot be
# built.
native_library <- local({
  built <- list()
  function(name) {
    if (is.null(built[[name]])) {
      dir <- tempfile("native")
      dir.create(dir)
      source <- list.files("native", paste0("^", name, "[.]c(pp)?$"))
      file.copy(file.path("native", source), dir)
      old <- setwd(dir)
      on.exit(setwd(old))
      system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", source), stdout = FALSE, stderr = FALSE)
      path <- file.path(dir, paste0(name, .Platform$dynlib.ext))
      if (!file.exists(path)) {
        return(NULL)
      }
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
