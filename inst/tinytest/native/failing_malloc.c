/* A malloc that fails on request, preloaded into a child R process
 * (LD_PRELOAD) and armed from R through .C() once the same file is
 * dyn.load()ed: the next `count` allocations of at least `smallest` bytes
 * whose caller is a library whose file name holds one of the '|'-separated
 * names fail, after `skip` such allocations have succeeded.  Everything
 * else goes to glibc's allocator.  No R headers: the R start-up script's
 * shell and tools load it too. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

extern void *__libc_malloc(size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_calloc(size_t, size_t);

static char names[256];
static size_t smallest;
static int to_skip, to_fail, failures;
static __thread int looking;

static int caller_named(void *caller) {
  Dl_info info;
  if (!dladdr(caller, &info) || info.dli_fname == NULL) return 0;
  char copy[256];
  strncpy(copy, names, sizeof copy - 1);
  copy[sizeof copy - 1] = 0;
  for (char *name = strtok(copy, "|"); name != NULL; name = strtok(NULL, "|")) {
    if (strstr(info.dli_fname, name) != NULL) return 1;
  }
  return 0;
}

static int should_fail(size_t size, void *caller) {
  if (__atomic_load_n(&to_fail, __ATOMIC_SEQ_CST) <= 0 || size < smallest || looking) return 0;
  looking = 1;
  int named = caller_named(caller);
  looking = 0;
  if (!named) return 0;
  if (__atomic_fetch_sub(&to_skip, 1, __ATOMIC_SEQ_CST) > 0) return 0;
  if (__atomic_fetch_sub(&to_fail, 1, __ATOMIC_SEQ_CST) <= 0) return 0;
  __atomic_fetch_add(&failures, 1, __ATOMIC_SEQ_CST);
  return 1;
}

void *malloc(size_t size) {
  return should_fail(size, __builtin_return_address(0)) ? NULL : __libc_malloc(size);
}

void *realloc(void *p, size_t size) {
  return should_fail(size, __builtin_return_address(0)) ? NULL : __libc_realloc(p, size);
}

void *calloc(size_t count, size_t size) {
  return should_fail(count * size, __builtin_return_address(0)) ? NULL : __libc_calloc(count, size);
}

/* .C("arm_failures", "libstdc++", 1e6, 0L, 1L) */
void arm_failures(char **library, double *bytes, int *skip, int *count) {
  __atomic_store_n(&to_fail, 0, __ATOMIC_SEQ_CST);
  strncpy(names, library[0], sizeof names - 1);
  smallest = (size_t)*bytes;
  __atomic_store_n(&to_skip, *skip, __ATOMIC_SEQ_CST);
  __atomic_store_n(&failures, 0, __ATOMIC_SEQ_CST);
  __atomic_store_n(&to_fail, *count, __ATOMIC_SEQ_CST);
}

/* How many allocations have failed since the last arming. */
void failures_made(int *count) { *count = __atomic_load_n(&failures, __ATOMIC_SEQ_CST); }
