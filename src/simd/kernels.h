// The kernels of the engine, each compiled once per instruction set: the
// bodies in bell_row.h, weigh.h and pascal_row.h are included into a
// namespace of each set's own (portable, sse2, avx2), inside a region that
// compiles the functions there for that set, with `ops` naming its
// operations (ops.h).  Each namespace ends with its `kernels`, the table of
// its entry points that dispatch.h chooses from.
//
// A target region rather than a template argument, because a function
// compiled without AVX may not inline one compiled with it, and a target
// cannot depend on a template argument.  The sse2 and avx2 sets exist on
// x86-64 only; no -m flag is needed to build them.
#ifndef QUORVANE_SIMD_KERNELS_H
#define QUORVANE_SIMD_KERNELS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ops.h"

// The loops over the vectors of a strip must be unrolled for the sums to stay
// in registers; GCC before 8 knows no such pragma and unrolls them anyway.
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 8)
#define QUORVANE_UNROLL _Pragma("GCC unroll 16")
#else
#define QUORVANE_UNROLL
#endif

// Target regions: every function defined between BEGIN and END is compiled
// for the named instruction set.
#if defined(__clang__)
#define QUORVANE_BEGIN_AVX2                                                                        \
  _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define QUORVANE_END_TARGET _Pragma("clang attribute pop")
#else
#define QUORVANE_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QUORVANE_END_TARGET _Pragma("GCC pop_options")
#endif

namespace quorvane {
namespace simd {

// The entry points of one instruction set.
struct kernel_set {
  const char *name;
  // out[k - 1] = B(i, k), k = 1..i, from the rows up to i - 1 (bell_row.h)
  void (*bell_row)(int i, const double *coef_x, const double *above, int align, double *out);
  // the rows into the result, every entry written once (place_rows.h)
  void (*place_rows)(const double *rows, int align, int n, double *B);
  // coef_x[j] = coef[j] * x[j], j < count (weigh.h)
  void (*weigh_doubles)(int count, const double *coef, const double *x, double *coef_x);
  void (*weigh_integers)(int count, const std::int64_t *coef, const double *x, double *coef_x);
  // row r of Pascal's triangle from row r - 1 (pascal_row.h)
  void (*pascal_row)(const std::int64_t *prev, std::int64_t *out, int r);
  // the matrices of `lanes` inputs at once, and Faa di Bruno's sums of
  // them (bell_lanes.h)
  int lanes;
  void (*bell_lanes)(int n, const double *coef, const double *X, double *work);
  void (*faa_lanes)(int n, const double *F, double *work, double *H);
};

// The scratch of bell_lanes() for inputs of n elements, in vectors of
// `lanes` doubles: two of n + 1 vectors (the inputs interleaved, and the
// weighted inputs of a row or the outer derivatives interleaved), then the
// matrices, B(i, k) at lanes_entry(n, i, k), column after column; only
// i >= k is written.
inline std::size_t lanes_entry(int n, int i, int k) {
  return static_cast<std::size_t>(n + 1) * (k + 2) + i;
}
inline std::size_t lanes_work(int n) { return lanes_entry(n, 0, n + 1); }

namespace portable {
typedef portable_ops ops;
typedef ops::V vec;
#include "bell_lanes.h"
#include "bell_row.h"
#include "pascal_row.h"
#include "place_rows.h"
#include "weigh.h"
const kernel_set kernels = {"portable", bell_row, place_rows, weigh,    weigh,
                            pascal_row, ops::W,   bell_lanes, faa_lanes};
} // namespace portable

#if QUORVANE_X86_KERNELS

// SSE2 is part of every x86-64 processor: its functions need no region.
namespace sse2 {
typedef sse2_ops ops;
typedef ops::V vec;
#include "bell_lanes.h"
#include "bell_row.h"
#include "pascal_row.h"
#include "place_rows.h"
#include "weigh.h"
const kernel_set kernels = {"sse2",     bell_row, place_rows, weigh,    weigh,
                            pascal_row, ops::W,   bell_lanes, faa_lanes};
} // namespace sse2

QUORVANE_BEGIN_AVX2
namespace avx2 {
typedef avx2_ops ops;
typedef ops::V vec;
#include "bell_lanes.h"
#include "bell_row.h"
#include "pascal_row.h"
#include "place_rows.h"
#include "weigh.h"
const kernel_set kernels = {"avx2",     bell_row, place_rows, weigh,    weigh,
                            pascal_row, ops::W,   bell_lanes, faa_lanes};
} // namespace avx2
QUORVANE_END_TARGET

#endif

} // namespace simd
} // namespace quorvane

#endif
