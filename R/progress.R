# Progress bars of the long computations come from cli, where it is
# installed (src/progress.h asks for its C functions).  cli_ready() loads it
# the first time a bar is wanted and remembers whether that worked.
cli_ready <- local({
  ready <- NULL
  function() {
    if (is.null(ready)) {
      ready <<- requireNamespace("cli", quietly = TRUE)
    }
    ready
  }
})

# expr, a computation that may show a bar, with a bar that an interrupt
# left unfinished finished on the way out.
with_progress <- function(expr) {
  on.exit(.Call(`_Quorvane_finishLeftBar`))
  expr
}
