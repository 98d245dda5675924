#' @keywords internal
"_PACKAGE"

#' @useDynLib Quorvane, .registration = TRUE
#' @importFrom Rcpp sourceCpp
NULL

.onLoad <- function(libname, pkgname) {
  # QUORVANE_KERNEL asks the compiled code, when it is loaded, for one
  # instruction set of its kernels; a set this processor lacks is not run.
  requested <- Sys.getenv("QUORVANE_KERNEL")
  if (nzchar(requested) && !identical(requested, kernel_path())) {
    warning(sprintf(
      "QUORVANE_KERNEL asks for the \"%s\" kernels, which this build or processor does not have; the \"%s\" kernels run instead",
      requested, kernel_path()
    ), call. = FALSE)
  }
}
