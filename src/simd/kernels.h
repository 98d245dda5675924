// The kernels of the engine, each compiled once per instruction set: the
// bodies (bell_row.h, bell_lanes.h, dd_row.h, dd_finish.h, ...) are included into a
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
#include <limits>

#include "../arithmetic/det_math.h"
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
#define QUORVANE_BEGIN_AVX2_FMA                                                                    \
  _Pragma("clang attribute push(__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define QUORVANE_END_TARGET _Pragma("clang attribute pop")
#else
#define QUORVANE_BEGIN_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define QUORVANE_BEGIN_AVX2_FMA _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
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
  void (*place_lanes)(int n, const double *work, double *out, std::size_t size);
  void (*faa_lanes)(int n, const double *F, double *work, double *H);
  // Faa di Bruno's sums of one matrix, given by rows, for `count` <= 2 lanes
  // outer series at once (faa_rows.h)
  void (*faa_rows)(int n, const double *rows, const double *F, std::ptrdiff_t ld, int count, double *fs,
                   double *H);
  // the sums of entries k_begin..k_end - 1 of row i (k_end = i + 1: the
  // whole row) of the correctly rounded mode's double-double recurrence,
  // scaled or unscaled (dd_row.h), and whether they read the splits of the
  // entries and weights (Dekker's products) or not (FMA)
  void (*dd_columns)(int i, int k_begin, int k_end, const std::size_t *offset, const double *w, const double *hi,
                     const double *lo, const double *split_hi, const double *split_lo, const double *G,
                     const double *R, const double *ex, double *sums, std::ptrdiff_t stride, bool unscaled);
  bool dd_splits;
  // the entries k_begin..k_end - 1 of row i from those sums, where they are
  // the common case, and which they are (dd_finish.h)
  void (*dd_finish)(int i, int k_begin, int k_end, const double *sums, std::ptrdiff_t stride, std::size_t row_at,
                    double rho_up, bool with_splits, bool unscaled, double G_floor, double *hi, double *lo,
                    double *split_hi, double *split_lo, double *G, double *R, double *ex, double *value,
                    unsigned char *done);
  // the same for the log scale's recurrence (scaled_row.h)
  void (*scaled_columns)(int i, int k_begin, int k_end, const std::size_t *offset, const double *wm,
                         const double *we, const double *M, const double *E, double *sums, std::ptrdiff_t stride,
                         double lowest_exponent);
  // out[t] = log(m[t] 2^e[t]), m[t] in [1, 2) (log_mantissas.h)
  void (*log_mantissas)(std::size_t count, const double *m, const double *e, double *out);
  // the panels of long inputs (bell_row.h), where the vectors are wide
  // enough for them (panel_lanes, 0 where they are not): the strip of
  // eight vectors at lane c0 of row i read from a panel's copy, and the end
  // of row i after the strips up to lane c0, into out
  int panel_lanes;
  void (*panel_strip)(int i, int c0, const double *coef_x, const double *panel, double *out);
  void (*row_tail)(int i, int c0, const double *coef_x, const double *above, int align, double *out);
  void (*copy_into_panel)(const double *from, int have, double *to);
  // columns k_begin..k_end - 1 of the result, from row k_begin (place_rows.h)
  void (*place_columns)(const double *first, int align, int n, double *B, int k_begin, int k_end);
};

// The empty entries after each row of the double-double triangles, enough
// for two of the widest vectors.
const int dd_padding = 8;

// What the products and sums of the terms of an entry of row i can lose to
// underflow where the double-double stage runs unscaled (correct/dd_stage.h),
// from above: each of the at most 16 roundings of a term, and of its share
// of the bound, at most 2^-1075, for at most i terms and the dd_padding
// empty ones a lane may run past them (zeros, which lose nothing).  Taken
// as 2^-1022 a term, a normal number: arithmetic on subnormal ones is slow
// on some processors, and this is far below anything certified.
inline double unscaled_underflows(int i) { return ieee::opaque(static_cast<double>(i + dd_padding) * 0x1p-1022); }

// The scratch of bell_lanes() for inputs of n elements, in vectors of
// `lanes` doubles: the inputs interleaved (or the outer derivatives, for
// Faa di Bruno's sums), n + 1 vectors; the weighted inputs of rows 1..n,
// C(i - 1, j) * x[j] at lanes_weight(n, i, i - 1 - j), j < i, in the order
// of the rows of B they multiply; then the matrices' lower triangles,
// column after column, B(i, k) at lanes_entry(n, i, k) for i >= k.  At
// n = 101 with AVX2, 336 kB.
inline std::size_t lanes_inputs() { return 0; }
inline std::size_t lanes_weight(int n, int i, int r) {
  return static_cast<std::size_t>(n + 1) + static_cast<std::size_t>(i - 1) * i / 2 + r;
}
// Where column k's row 0 would be: column k holds rows k..n, so columns
// k and k + 1 lie n - k vectors apart at equal rows.
inline std::size_t lanes_column(int n, int k) {
  return lanes_weight(n, n + 1, 0) + static_cast<std::size_t>(k) * n -
         static_cast<std::size_t>(k * (k - 1) / 2);
}
inline std::size_t lanes_entry(int n, int i, int k) { return lanes_column(n, k) + i; }
inline std::size_t lanes_work(int n) { return lanes_entry(n, n + 1, n); }

namespace portable {
typedef portable_ops ops;
typedef ops::V vec;
#include "bell_lanes.h"
#include "bell_row.h"
#include "dd_row.h"
#include "dd_finish.h"
#include "faa_rows.h"
#include "pascal_row.h"
#include "place_rows.h"
#include "log_mantissas.h"
#include "scaled_row.h"
#include "weigh.h"
const kernel_set kernels = {"portable", bell_row,   place_rows,  weigh,     weigh,     pascal_row,
                            ops::W,     bell_lanes, place_lanes, faa_lanes, faa_rows, dd_columns, true, dd_finish, scaled_columns, log_mantissas,
                            ops::W >= 2 ? panel_lanes : 0, panel_strip, row_tail, copy_into_panel, place_columns};
} // namespace portable

#if QUORVANE_X86_KERNELS

// SSE2 is part of every x86-64 processor: its functions need no region.
namespace sse2 {
typedef sse2_ops ops;
typedef ops::V vec;
#include "bell_lanes.h"
#include "bell_row.h"
#include "dd_row.h"
#include "dd_finish.h"
#include "faa_rows.h"
#include "pascal_row.h"
#include "place_rows.h"
#include "log_mantissas.h"
#include "scaled_row.h"
#include "weigh.h"
const kernel_set kernels = {"sse2", bell_row,   place_rows,  weigh,     weigh,     pascal_row,
                            ops::W, bell_lanes, place_lanes, faa_lanes, faa_rows, dd_columns, true, dd_finish, scaled_columns, log_mantissas,
                            ops::W >= 2 ? panel_lanes : 0, panel_strip, row_tail, copy_into_panel, place_columns};
} // namespace sse2

QUORVANE_BEGIN_AVX2
namespace avx2 {
typedef avx2_ops ops;
typedef ops::V vec;
#include "bell_lanes.h"
#include "bell_row.h"
#include "dd_row.h"
#include "dd_finish.h"
#include "faa_rows.h"
#include "pascal_row.h"
#include "place_rows.h"
#include "log_mantissas.h"
#include "scaled_row.h"
#include "weigh.h"
const kernel_set kernels = {"avx2", bell_row,   place_rows,  weigh,     weigh,     pascal_row,
                            ops::W, bell_lanes, place_lanes, faa_lanes, faa_rows, dd_columns, true, dd_finish, scaled_columns, log_mantissas,
                            ops::W >= 2 ? panel_lanes : 0, panel_strip, row_tail, copy_into_panel, place_columns};
} // namespace avx2
QUORVANE_END_TARGET

// The one use of fused multiply-add in the package: in the correctly
// rounded mode's row sums, where a * b - p for p = a * b rounded is exact,
// so that the fused instruction gives the very double that Dekker's
// products give elsewhere, in two operations instead of nine.  Nothing else
// is compiled here, and the default mode never runs it.
QUORVANE_BEGIN_AVX2_FMA
namespace avx2_fma {
typedef avx2_ops ops;
typedef ops::V vec;
// a * b - p, rounded once: exact where p is a * b rounded.
QUORVANE_INLINE vec product_error(vec a, vec b, vec p) { return _mm256_fmsub_pd(a, b, p); }
#define QUORVANE_DD_FUSED 1
#include "dd_row.h"
#undef QUORVANE_DD_FUSED
} // namespace avx2_fma
QUORVANE_END_TARGET

namespace avx2 {
// The AVX2 set where the processor has FMA too: the same kernels, but the
// correct mode's row sums with exact products by FMA.
const kernel_set kernels_with_fma = {"avx2-fma",  bell_row,   place_rows,      weigh,
                                     weigh,       pascal_row, ops::W,          bell_lanes,
                                     place_lanes, faa_lanes,  faa_rows, avx2_fma::dd_columns, false, dd_finish, scaled_columns, log_mantissas,
                                     panel_lanes, panel_strip, row_tail, copy_into_panel, place_columns};
} // namespace avx2

#endif

} // namespace simd
} // namespace quorvane

#endif
