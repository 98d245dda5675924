// The row kernel: one row i of the recurrence, all k together,
//
//   out[k - 1] = B(i, k) = sum_{j = 0}^{i - k} coef_x[j] * B(i - 1 - j, k - 1),
//
// with the bits of the literal loop: each term is its own rounded product
// coef_x[j] * B(i - 1 - j, k - 1), each sum starts from 0.0 and takes its
// terms one by one in ascending j as s + t, and no term is added that the
// recurrence does not have.
//
// No include guard: kernels.h includes this body once per instruction set,
// inside that set's target region and namespace, where `ops` names its
// operations (ops.h).
//
// The layout it reads: row r of B, B(r, 0..r), lies contiguously at
// row0 + r * ld, r = 0..i - 1, each in a column of ld doubles of one
// allocation of ld * ld doubles (row r in column r + 1, so row0 = B + ld,
// and i <= ld - 1).  Past the end of row r its column holds other data,
// which the kernel may load into lanes whose result it then discards; it
// never loads beyond index ld - 1 of a column.  out[k - 1] receives B(i, k)
// for k = 1..i, and nothing outside out[0..i - 1] is written, so out may be
// a buffer of exactly i doubles or the row copy of row i itself
// (row0 + i * ld + 1), which is not read while row i is computed.

typedef ops::V vec;

// The row in plain scalar code, the sums kept in out itself: for each j in
// ascending order its term is added to every sum that has one, which is the
// order of the literal loop for each sum separately.  For the rows too short
// for a vector.
inline void bell_row_scalar(int i, const double *coef_x, const double *row0, std::ptrdiff_t ld,
                            double *out) {
  for (int c = 0; c < i; ++c) {
    out[c] = 0.0;
  }
  for (int j = 0; j < i; ++j) {
    const double a = coef_x[j];
    const double *row = row0 + static_cast<std::ptrdiff_t>(i - 1 - j) * ld;
    for (int c = 0; c < i - j; ++c) {
      out[c] = ops::sum(out[c], ops::product(a, row[c]));
    }
  }
}

// The sums of row i are cut into strips of NV vectors, NV * W lanes, lane c
// holding the sum for k = c + 1.  The term for j reads row r = i - 1 - j at
// the strip's lanes, and lane c has a term only while c <= r: with
// d = r - c0 the offset of the row's last element within the strip, the rows
// with d >= NV * W - 1 feed every lane (complete rows), and the last
// NV * W - 1 rows of a strip feed fewer and fewer lanes (its edge): vector q
// is complete while d >= q * W + W - 1, partial for q * W <= d < q * W + W - 1
// and past the row's end, so left alone, below that.  A partial vector is
// computed in full and its finished lanes take back their old sums, so what
// the row's column holds past its end (any bits) reaches no sum.  Loads stay
// inside the column: a strip never reaches past lane i - 1 <= ld - 2.

// Adds the term of one row to lanes 0..LAST of one vector; LAST = -1 means
// none, LAST = W - 1 all of them.
template <int LAST> struct lanes {
  static QUORVANE_INLINE void run(vec *acc, vec a, const double *p) {
    vec s = *acc;
    ops::add_term(s, a, p);
    *acc = LAST == ops::W - 1 ? s : ops::template keep_low<LAST>(*acc, s);
  }
};
template <> struct lanes<-1> {
  static QUORVANE_INLINE void run(vec *, vec, const double *) {}
};

// Adds the term of one row to vectors 0..FULL - 1 and to lanes 0..LAST of
// vector FULL.
template <int FULL, int LAST> QUORVANE_INLINE void step(vec *acc, double a, const double *p) {
  const vec av = ops::bcast(a);
  QUORVANE_UNROLL for (int v = 0; v < FULL; ++v) { ops::add_term(acc[v], av, p + v * ops::W); }
  lanes<LAST>::run(acc + FULL, av, p + FULL * ops::W);
}

// The edge of a strip from d = Q * W + M down to d = 0, one row after
// another, each row's step fixed at compile time.
template <int Q, int M> struct edge {
  static QUORVANE_INLINE void run(vec *acc, const double *coef_x, int j, const double *p,
                                  std::ptrdiff_t ld) {
    step<Q, M>(acc, coef_x[j], p);
    edge<Q, M - 1>::run(acc, coef_x, j + 1, p - ld, ld);
  }
};
template <int Q> struct edge<Q, -1> {
  static QUORVANE_INLINE void run(vec *acc, const double *coef_x, int j, const double *p,
                                  std::ptrdiff_t ld) {
    edge<Q - 1, ops::W - 1>::run(acc, coef_x, j, p, ld);
  }
};
template <int M> struct edge<-1, M> {
  static QUORVANE_INLINE void run(vec *, const double *, int, const double *, std::ptrdiff_t) {}
};

// The strip at lane c0, from its block starting at row j0 (its sums zero
// when j0 = 0, in out otherwise) over `rows` complete rows and then its
// whole edge when `finish`.
template <int NV>
QUORVANE_INLINE void strip(int i, int c0, int j0, int rows, bool finish, const double *coef_x,
                           const double *row0, std::ptrdiff_t ld, double *out) {
  vec acc[NV];
  if (j0 == 0) {
    QUORVANE_UNROLL for (int v = 0; v < NV; ++v) { acc[v] = ops::zero(); }
  } else {
    QUORVANE_UNROLL for (int v = 0; v < NV; ++v) { acc[v] = ops::load(out + c0 + v * ops::W); }
  }
  const double *p = row0 + static_cast<std::ptrdiff_t>(i - 1 - j0) * ld + c0;
  const int end = j0 + rows;
  int j = j0;
  for (; j < end; ++j, p -= ld) {
    step<NV, -1>(acc, coef_x[j], p);
  }
  if (finish) {
    // d = NV * W - 2 down to 0: vector NV - 1 is never complete here.
    edge<NV - 1, ops::W - 2>::run(acc, coef_x, j, p, ld);
  }
  QUORVANE_UNROLL for (int v = 0; v < NV; ++v) { ops::store(out + c0 + v * ops::W, acc[v]); }
}

// A whole strip in one go: its complete rows are j < i - c0 - NV * W + 1.
template <int NV>
QUORVANE_INLINE void whole_strip(int i, int c0, const double *coef_x, const double *row0,
                                 std::ptrdiff_t ld, double *out) {
  strip<NV>(i, c0, 0, i - c0 - NV * ops::W + 1, true, coef_x, row0, ld, out);
}

// Rows short enough for the triangle to stay in the fastest cache: each
// strip in one go.  Strips need i >= c0 + NV * W; the lanes left over at the
// right end of a row are done by one strip that ends at lane i - 1 and
// overlaps the last full one, writing the lanes done twice with the same
// bits (the same operations on the same data).
template <int NV>
QUORVANE_INLINE void short_row(int i, const double *coef_x, const double *row0, std::ptrdiff_t ld,
                               double *out) {
  const int lanes = NV * ops::W;
  int c0 = 0;
  for (; c0 + lanes <= i; c0 += lanes) {
    whole_strip<NV>(i, c0, coef_x, row0, ld, out);
  }
  if (c0 < i) {
    whole_strip<NV>(i, i - lanes, coef_x, row0, ld, out);
  }
}

// The triangle of earlier rows is read once per row i, far more of it than
// the caches keep when i is large, so the order of the reads decides the
// speed.  Walking one strip down all rows touches a new cache line, and
// often a new page, for every row, and the lines it shares with the next
// strip are gone by the time that strip comes; on strides of a multiple of
// 4096 bytes the rows even compete for the same cache sets.  So the rows are
// taken a block at a time (block_rows()): all strips advance over the rows of
// one block before any goes further, each strip's sums in registers while it
// runs and parked in out between blocks.  That reads the rows of a block from
// left to right, line after line, and finds the line a strip shares with the
// next one still in the first-level cache.  A strip that reaches its edge
// inside a block finishes there, running through its edge: its later rows
// concern only its own lanes.  The lanes left over at the right end are done
// first, by one strip in registers that overlaps the last full strip, whose
// first block then starts from zero and overwrites them with the same bits.
template <int NV>
QUORVANE_INLINE void blocked_row(int i, const double *coef_x, const double *row0, std::ptrdiff_t ld,
                                 double *out) {
  const int lanes = NV * ops::W;
  if (i % lanes != 0) {
    whole_strip<NV>(i, i - lanes, coef_x, row0, ld, out);
  }
  const int strips = i / lanes;
  const int block = block_rows(ld);
  for (int j0 = 0;; j0 += block) {
    int s = 0;
    for (; s < strips; ++s) {
      const int c0 = s * lanes;
      const int edge = i - c0 - lanes + 1; // the strip's first row past the complete ones
      if (edge < j0) {
        break; // finished in an earlier block, and so are the strips to its right
      }
      const bool finish = edge < j0 + block;
      strip<NV>(i, c0, j0, finish ? edge - j0 : block, finish, coef_x, row0, ld, out);
    }
    if (s == 0) {
      break;
    }
  }
}

// One row i >= 1: strips of sixteen lanes (four ymm or eight xmm registers
// of sums, enough independent additions to cover their latency) where the
// row is that long, shorter ones below, scalar code below one vector.
inline void bell_row(int i, const double *coef_x, const double *row0, std::ptrdiff_t ld,
                     double *out) {
  const int nv = 16 / ops::W;
  if (i >= nv * ops::W) {
    blocked_row<16 / ops::W>(i, coef_x, row0, ld, out);
  } else if (i >= 2 * ops::W) {
    short_row<2>(i, coef_x, row0, ld, out);
  } else if (i >= ops::W && ops::W > 1) {
    short_row<1>(i, coef_x, row0, ld, out);
  } else {
    bell_row_scalar(i, coef_x, row0, ld, out);
  }
}
