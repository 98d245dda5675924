/* A native caller of the package's registered routine, as another library
 * or an embedding program would be: with its own floating-point modes and
 * exception masks, or on a thread with a small stack. */
#define _GNU_SOURCE
#include <R.h>
#include <Rinternals.h>
#define CSTACK_DEFNS
#include <Rinterface.h>
#include <fenv.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

typedef SEXP (*routine)(SEXP, SEXP);

static routine routine_of(SEXP symbol) {
  return (routine)R_ExternalPtrAddrFn(VECTOR_ELT(symbol, 1));
}

/* The routine called under rounding `round` (0 nearest, 1 upward, 2 toward
 * zero) with the exceptions `traps` (1 invalid, 2 overflow) unmasked where
 * the processor can trap; the result, and whether the rounding and traps
 * are as they were right after the call. */
SEXP call_under(SEXP symbol, SEXP x, SEXP verbose, SEXP round, SEXP traps) {
  static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO};
  int excepts = ((asInteger(traps) & 1) ? FE_INVALID : 0) | ((asInteger(traps) & 2) ? FE_OVERFLOW : 0);
  routine f = routine_of(symbol);
  fesetround(modes[asInteger(round)]);
  feclearexcept(FE_ALL_EXCEPT);
  if (excepts) feenableexcept(excepts);
  int enabled = fegetexcept(); /* none where the processor cannot trap */
  SEXP result = PROTECT(f(x, verbose));
  int round_after = fegetround() == modes[asInteger(round)];
  int traps_after = fegetexcept() == enabled;
  fedisableexcept(FE_ALL_EXCEPT);
  fesetround(FE_TONEAREST);
  SEXP out = PROTECT(allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, result);
  SET_VECTOR_ELT(out, 1, ScalarLogical(round_after));
  SET_VECTOR_ELT(out, 2, ScalarLogical(traps_after));
  UNPROTECT(2);
  return out;
}

/* Sets the rounding mode, from R code such as a calling handler. */
SEXP set_rounding(SEXP round) {
  static const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_TOWARDZERO};
  fesetround(modes[asInteger(round)]);
  return R_NilValue;
}

/* The rounding mode in place: 0 nearest, 1 upward, 2 toward zero, 3 other. */
SEXP rounding(void) {
  int mode = fegetround();
  return ScalarInteger(mode == FE_TONEAREST ? 0 : mode == FE_UPWARD ? 1 : mode == FE_TOWARDZERO ? 2 : 3);
}

struct job {
  routine f;
  SEXP x, result;
};

static void *run(void *arg) {
  struct job *job = arg;
  job->result = job->f(job->x, ScalarInteger(0));
  return NULL;
}

/* The routine on a thread whose stack has `kb` kB, with a megabyte of
 * inaccessible memory below it, so that a frame too large for the stack
 * faults at once instead of landing in memory of someone else's.  R's stack
 * checking is off meanwhile, as embedders turn it off for other threads. */
SEXP call_on_small_stack(SEXP symbol, SEXP x, SEXP kb) {
  size_t guard = 1 << 20, size = (size_t)asInteger(kb) * 1024;
  char *memory = mmap(NULL, guard + size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) error("no memory for the stack");
  mprotect(memory, guard, PROT_NONE);
  struct job job = {routine_of(symbol), x, R_NilValue};
  pthread_attr_t attr;
  pthread_t thread;
  pthread_attr_init(&attr);
  pthread_attr_setstack(&attr, memory + guard, size);
  uintptr_t limit = R_CStackLimit;
  R_CStackLimit = (uintptr_t)-1;
  int failed = pthread_create(&thread, &attr, run, &job) || pthread_join(thread, NULL);
  R_CStackLimit = limit;
  munmap(memory, guard + size);
  if (failed) error("no thread");
  return job.result;
}
