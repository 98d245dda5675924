// Calls into R that may leave by a jump, made safe for the C++ frames above
// them.
//
// R takes a pending interrupt wherever it looks for one: in
// R_CheckUserInterrupt(), and also inside Rprintf(), which looks every
// hundred writes.  It then jumps straight to the interrupt handler (or to the
// top level), over every C++ frame in between: destructors do not run, so
// Rcpp's handles stay protected, R's random-number scope stays open and heap
// buffers leak.  An allocation that fails, or an error in R code run by a
// calling handler, jumps the same way.
//
// So every such call goes through R_UnwindProtect (Rcpp's unwindProtect).
// A jump out of it is caught there and turned into Rcpp's LongjumpException,
// which unwinds the C++ stack normally; the generated glue catches it last
// and resumes the jump, once everything has been released.  R sees its own
// interrupt condition, raised with its own handlers in place, and nothing is
// printed on the way.
//
// Rcpp's checkUserInterrupt() is not used: it runs the check under
// R_ToplevelExec, where no handler is established, so R prints a newline of
// its own before the interrupt reaches the caller's handler.
#ifndef QUORVANE_UNWINDING_H
#define QUORVANE_UNWINDING_H

#include <Rcpp.h>

#include <string>

namespace unwinding {

inline SEXP check_interrupt_callback(void *) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

inline SEXP console_write_callback(void *text) {
  Rprintf("%s", static_cast<const char *>(text));
  return R_NilValue;
}

struct matrix_size {
  int rows;
  int cols;
};

inline SEXP allocate_matrix_callback(void *size) {
  const matrix_size *s = static_cast<const matrix_size *>(size);
  return Rf_allocMatrix(REALSXP, s->rows, s->cols);
}

} // namespace unwinding

// Takes a pending interrupt, if any.
inline void check_interrupt() { Rcpp::unwindProtect(unwinding::check_interrupt_callback, nullptr); }

// Writes text on R's console (or wherever sink() sends it) in one piece.
inline void console_write(const std::string &text) {
  Rcpp::unwindProtect(unwinding::console_write_callback, const_cast<char *>(text.c_str()));
}

// A new double matrix in R's heap, its elements not yet set.
inline Rcpp::NumericMatrix allocate_matrix(int rows, int cols) {
  unwinding::matrix_size size = {rows, cols};
  return Rcpp::NumericMatrix(Rcpp::unwindProtect(unwinding::allocate_matrix_callback, &size));
}

#endif
