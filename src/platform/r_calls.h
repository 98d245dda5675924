// Calls into R that may leave by a jump, made safe for the C++ frames above
// them.
//
// R takes a pending interrupt wherever it looks for one: in
// R_CheckUserInterrupt(), inside Rprintf(), and at the end of any garbage
// collection, which any allocation may start.  It then jumps straight to
// the interrupt handler (or to the top level), over every C++ frame in
// between: destructors do not run, so buffers leak, protected objects stay
// protected and the caller's floating-point modes are not given back.  An
// allocation that fails, or an error in R code run by a calling handler,
// jumps the same way.
//
// So every call into R that may jump goes through call(), which runs it
// under R_UnwindProtect.  A jump out of it is stopped there and turned into
// the C++ exception `jumped`, which unwinds the C++ stack normally up to
// resuming_jumps() at the routine's entry, which then lets the jump go on.
// R sees its own interrupt condition, raised with its own handlers in
// place, and nothing is printed on the way.
//
// R_UnwindProtect needs a continuation token, an R object, and making one
// allocates: where that happens at the time of the call, the allocation
// itself can take the interrupt, outside any protection.  So the library
// makes its token once, when it is loaded, and keeps it for good.  Calls do
// not overlap (R runs one at a time on its main thread), and a call made
// while another waits in R, from a calling handler, reuses the token only
// after the outer call's jump has been read from it or before it is written.
//
// Every call below is made while a standard_fp_environment lives, and puts
// the standard modes back after R has run (fp_environment.h).
#ifndef QUORVANE_R_CALLS_H
#define QUORVANE_R_CALLS_H

#include <Rcpp.h>

#include <csetjmp>
#include <new>
#include <string>

#include "fp_environment.h"

namespace quorvane {
namespace r_calls {

namespace {
SEXP continuation = nullptr; // the token, kept from load on
}

// At load.
inline void make_token() {
  SEXP token = PROTECT(R_MakeUnwindCont());
  R_PreserveObject(token);
  UNPROTECT(1);
  continuation = token;
}

// An R jump stopped on its way over the C++ frames.
struct jumped {};

inline void back_to_call(void *landing, Rboolean jump) {
  if (jump) {
    std::longjmp(*static_cast<std::jmp_buf *>(landing), 1);
  }
}

// fn(data), run by R; a jump out of it throws `jumped`.
inline SEXP call(SEXP (*fn)(void *), void *data) {
  std::jmp_buf landing;
  if (setjmp(landing) != 0) {
    throw jumped();
  }
  SEXP result = R_UnwindProtect(fn, data, back_to_call, &landing, continuation);
  // The token holds the result until its next use; let it go.  Nothing
  // allocates before the caller protects the result.
  SETCAR(continuation, R_NilValue);
  standard_fp_environment::reassert();
  return result;
}

// The routine's entry: compute() with every R jump that call() stopped
// resumed once compute()'s frames are gone.
//
// Working memory the C++ code cannot get (std::bad_alloc, from any thread
// of the computation) is refused by the R side's refuse_working_memory(),
// a quorvane_memory_error, once the frames are gone too.
template <class F> SEXP resuming_jumps(F compute) {
  bool out_of_memory = false;
  try {
    return compute();
  } catch (const jumped &) {
  } catch (const std::bad_alloc &) {
    out_of_memory = true;
  }
  if (out_of_memory) {
    SEXP name = PROTECT(Rf_mkString("Quorvane"));
    SEXP call = PROTECT(Rf_lang1(Rf_install("refuse_working_memory")));
    Rf_eval(call, R_FindNamespace(name)); // does not return
    UNPROTECT(2);
  }
  R_ContinueUnwind(continuation); // does not return
}

namespace callbacks {

inline SEXP check_interrupt(void *) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

inline SEXP console_write(void *text) {
  Rprintf("%s", static_cast<const char *>(text));
  return R_NilValue;
}

struct array_size {
  int rows;
  int cols;
  int slices; // -1 for a matrix
};

// Protected on R's stack, which a jump resets and the caller unprotects.
inline SEXP allocate_array(void *size) {
  const array_size *s = static_cast<const array_size *>(size);
  return PROTECT(s->slices < 0 ? Rf_allocMatrix(REALSXP, s->rows, s->cols)
                               : Rf_alloc3DArray(REALSXP, s->rows, s->cols, s->slices));
}

// fn(), for an R function of no arguments.
inline SEXP call_function(void *fn) {
  SEXP call = PROTECT(Rf_lang1(static_cast<SEXP>(fn)));
  SEXP value = Rf_eval(call, R_GlobalEnv);
  UNPROTECT(1);
  return PROTECT(value);
}

inline SEXP as_doubles(void *x) { return PROTECT(Rf_coerceVector(static_cast<SEXP>(x), REALSXP)); }

struct attribute {
  SEXP object;
  const char *name;
  SEXP value;
};

inline SEXP set_attribute(void *a) {
  attribute *at = static_cast<attribute *>(a);
  Rf_setAttrib(at->object, Rf_install(at->name), at->value);
  return R_NilValue;
}

struct doubles_of {
  SEXP x;
  const double *data;
};

// An ALTREP vector's data method may allocate (a compact sequence writes
// itself out) or raise an R error: so REAL() runs here too.
inline SEXP data_of(void *vector) {
  doubles_of *v = static_cast<doubles_of *>(vector);
  v->data = REAL(v->x);
  return R_NilValue;
}

} // namespace callbacks

// Takes a pending interrupt, if any.
inline void check_interrupt() { call(callbacks::check_interrupt, nullptr); }

// Writes text on R's console (or wherever sink() sends it) in one piece.
inline void console_write(const std::string &text) {
  call(callbacks::console_write, const_cast<char *>(text.c_str()));
}

// A new double matrix in R's heap, its elements not yet set, protected once
// on R's stack.
inline SEXP allocate_matrix(int rows, int cols) {
  callbacks::array_size size = {rows, cols, -1};
  return call(callbacks::allocate_array, &size);
}

// A new raw vector of `bytes` bytes, not yet set, likewise.
inline SEXP allocate_raw(R_xlen_t bytes) {
  return call([](void *b) { return PROTECT(Rf_allocVector(RAWSXP, *static_cast<R_xlen_t *>(b))); }, &bytes);
}

// A new list of `length` elements, each NULL, likewise.
inline SEXP allocate_list(int length) {
  return call([](void *n) { return PROTECT(Rf_allocVector(VECSXP, *static_cast<int *>(n))); }, &length);
}

// A new rows x cols x slices array of doubles, likewise.
inline SEXP allocate_array(int rows, int cols, int slices) {
  callbacks::array_size size = {rows, cols, slices};
  return call(callbacks::allocate_array, &size);
}

// fn() for an R function of no arguments, its value protected once on R's
// stack.
inline SEXP call_function(SEXP fn) { return call(callbacks::call_function, fn); }

// x as a new double vector, as R coerces it, protected once on R's stack.
inline SEXP as_doubles(SEXP x) { return call(callbacks::as_doubles, x); }

// The doubles of a double vector, for reading (REAL() under call()).
inline const double *data(SEXP x) {
  callbacks::doubles_of vector = {x, nullptr};
  call(callbacks::data_of, &vector);
  return vector.data;
}

// Sets the attribute `name` of object to value.
inline void set_attribute(SEXP object, const char *name, SEXP value) {
  callbacks::attribute at = {object, name, value};
  call(callbacks::set_attribute, &at);
}

// Unprotects, on the way out, what this scope protected on R's stack.
class unprotect_on_exit {
public:
  unprotect_on_exit() : count_(0) {}
  ~unprotect_on_exit() { UNPROTECT(count_); }
  SEXP operator()(SEXP protected_once) {
    ++count_;
    return protected_once;
  }
  unprotect_on_exit(const unprotect_on_exit &) = delete;
  unprotect_on_exit &operator=(const unprotect_on_exit &) = delete;

private:
  int count_;
};

} // namespace r_calls
} // namespace quorvane

#endif
