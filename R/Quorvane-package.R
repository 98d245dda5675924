#' @keywords internal
"_PACKAGE"

#' @useDynLib Quorvane, .registration = TRUE
#' @importFrom Rcpp sourceCpp
NULL
