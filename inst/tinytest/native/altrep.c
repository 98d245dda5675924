/* A stand-in for an ALTREP class whose data cannot be read: its length is
 * known, but asking for its doubles (the data pointer or any element)
 * raises an R error, as a class backed by a file or a failed allocation
 * would. */
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Altrep.h>
#include <R_ext/Rdynload.h>

static R_altrep_class_t unreadable_class;

static R_xlen_t unreadable_length(SEXP x) { return (R_xlen_t)REAL0(R_altrep_data1(x))[0]; }

static void *unreadable_dataptr(SEXP x, Rboolean writeable) {
  (void)x;
  (void)writeable;
  Rf_error("the data of this vector cannot be read");
  return NULL;
}

static const void *unreadable_dataptr_or_null(SEXP x) {
  (void)x;
  return NULL;
}

static double unreadable_elt(SEXP x, R_xlen_t i) {
  (void)x;
  (void)i;
  Rf_error("the data of this vector cannot be read");
  return 0;
}

static Rboolean unreadable_inspect(SEXP x, int pre, int deep, int pvec, void (*inspect)(SEXP, int, int, int)) {
  (void)x, (void)pre, (void)deep, (void)pvec, (void)inspect;
  Rprintf("unreadable\n");
  return TRUE;
}

/* A double vector of n elements that cannot be read. */
SEXP unreadable_doubles(SEXP n) { return R_new_altrep(unreadable_class, Rf_ScalarReal(Rf_asReal(n)), R_NilValue); }

void R_init_altrep(DllInfo *dll) {
  unreadable_class = R_make_altreal_class("unreadable", "altrep", dll);
  R_set_altrep_Length_method(unreadable_class, unreadable_length);
  R_set_altrep_Inspect_method(unreadable_class, unreadable_inspect);
  R_set_altvec_Dataptr_method(unreadable_class, unreadable_dataptr);
  R_set_altvec_Dataptr_or_null_method(unreadable_class, unreadable_dataptr_or_null);
  R_set_altreal_Elt_method(unreadable_class, unreadable_elt);
}
