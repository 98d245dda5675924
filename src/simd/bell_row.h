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
// The layout it reads: rows r = 0..i - 1 of B, B(r, 0..r), one after
// another in one buffer, row r taking row_capacity(r, align) doubles
// (recurrence.h); `above` is row i - 1.  Past the end of a row lie its
// padding and the rows after it, up to row i itself, which the kernel may
// load into lanes whose result it then discards.  out[k - 1] receives
// B(i, k) for k = 1..i, and nothing outside out[0..i - 1] is written, so
// out may be element 1 of row i itself, which is not read while row i is
// computed.

// The doubles row r takes: its r + 1 elements rounded up to a multiple of
// align, a power of two.
QUORVANE_INLINE std::ptrdiff_t row_capacity(int r, int align) { return (r + align) & -align; }

// The lanes of a strip of eight vectors, and of a panel's rows.
const int panel_lanes = 8 * ops::W;

// The row in plain scalar code, the sums kept in out itself: for each j in
// ascending order its term is added to every sum that has one, which is the
// order of the literal loop for each sum separately.  For the rows too short
// for a vector.
inline void bell_row_scalar(int i, const double *coef_x, const double *above, int align,
                            double *out) {
  for (int c = 0; c < i; ++c) {
    out[c] = 0.0;
  }
  const double *row = above;
  for (int j = 0; j < i; ++j) {
    const double a = coef_x[j];
    for (int c = 0; c < i - j; ++c) {
      out[c] = ops::sum(out[c], ops::product(a, row[c]));
    }
    if (j + 1 < i) {
      row -= row_capacity(i - 2 - j, align);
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
// and past the row's end, so left alone, below that.
//
// A partial vector still takes the term in every lane, so that nothing but
// the additions stands on its chain of additions; what it gathers in its
// finished lanes is discarded.  Each lane is copied aside into `done` at the
// row that gives its last term, off that chain, and `done` is stored when
// the vector's lane 0 has had its last term.
template <int NV, bool Panel = false> struct strip_sums {
  vec acc[NV];
  vec done;
  const double *coef_x; // at the strip's next row
  const double *p;      // the next row at lane c0
  int r;                // and its index
  int align;
  double *out; // at lane c0

  QUORVANE_INLINE void next_row() {
    ++coef_x;
    --r;
    p -= Panel ? panel_lanes : row_capacity(r, align);
  }
};

// One row of the edge, d = Q * W + M with vector Q partial (M < W - 1) or
// complete for the last time (M = W - 1); then the rows below it.
template <int Q, int M> struct edge {
  template <class S> static QUORVANE_INLINE void run(S &s) {
    const vec a = ops::bcast(*s.coef_x);
    QUORVANE_UNROLL for (int v = 0; v < Q; ++v) { ops::add_term(s.acc[v], a, s.p + v * ops::W); }
    if (M == ops::W - 2) {
      s.done = s.acc[Q]; // lane W - 1 has all its terms
    }
    ops::add_term(s.acc[Q], a, s.p + Q * ops::W);
    if (M < ops::W - 1) {
      s.done = ops::template keep_low < M < 0 ? 0 : M > (s.done, s.acc[Q]);
      if (M == 0) {
        ops::store(s.out + Q * ops::W, s.done);
      }
    }
    s.next_row();
    edge<Q, M - 1>::run(s);
  }
};
// Vector Q has all its terms: the rows below concern vectors 0..Q - 1.
// Without vectors (W = 1) a vector is one lane, finished by its last
// complete row, and is stored here.
template <int Q> struct edge<Q, -1> {
  template <class S> static QUORVANE_INLINE void run(S &s) {
    if (ops::W == 1) {
      ops::store(s.out + Q * ops::W, s.acc[Q]);
    }
    edge<Q - 1, ops::W - 1>::run(s);
  }
};
template <int M> struct edge<-1, M> {
  template <class S> static QUORVANE_INLINE void run(S &) {}
};
template <> struct edge<-1, -1> {
  template <class S> static QUORVANE_INLINE void run(S &) {}
};

// The strip of NV vectors at lane c0 of row i, i - c0 >= NV * W, in one go:
// its sums stay in registers from the first row to the last.  Rows whose
// lanes c0 + q * W fall on a multiple of W of a row aligned to 64 bytes are
// read by aligned loads.  out is at lane c0.
template <int NV, bool Panel> QUORVANE_INLINE void strip_through(strip_sums<NV, Panel> &s, int i, int c0) {
  QUORVANE_UNROLL for (int v = 0; v < NV; ++v) { s.acc[v] = ops::zero(); }
  s.done = ops::zero();
  for (int rows = i - c0 - NV * ops::W + 1; rows > 0; --rows) {
    const vec a = ops::bcast(*s.coef_x);
    QUORVANE_UNROLL for (int v = 0; v < NV; ++v) { ops::add_term(s.acc[v], a, s.p + v * ops::W); }
    s.next_row();
  }
  // d = NV * W - 2 down to 0: vector NV - 1 is never complete here.
  edge<NV - 1, ops::W - 2>::run(s);
}

template <int NV>
QUORVANE_INLINE void whole_strip(int i, int c0, const double *coef_x, const double *above,
                                 int align, double *out) {
  strip_sums<NV> s;
  s.coef_x = coef_x;
  s.p = above + c0;
  s.r = i - 1;
  s.align = align;
  s.out = out;
  strip_through(s, i, c0);
}

// The same strip of eight vectors read from a panel: the lanes c0..c0 +
// panel_lanes - 1 of rows c0, c0 + 1, ... copied one after another, row r at
// panel + (r - c0) * panel_lanes (recurrence.h), so that the rows a strip
// reads lie in a block that stays in the cache from one row i to the next.
// The same operations on the same data as whole_strip<8>.
inline void panel_strip(int i, int c0, const double *coef_x, const double *panel, double *out) {
  strip_sums<8, true> s;
  s.coef_x = coef_x;
  s.p = panel + static_cast<std::ptrdiff_t>(i - 1 - c0) * panel_lanes;
  s.r = i - 1;
  s.align = 0;
  s.out = out;
  strip_through(s, i, c0);
}

// Row r's lanes c0..c0 + panel_lanes - 1 into its place in a panel, the
// `have` that are the row's own elements and zeros after them, for the
// lanes that strips read past the row's end and discard.
inline void copy_into_panel(const double *from, int have, double *to) {
  if (have == panel_lanes) {
    QUORVANE_UNROLL for (int v = 0; v < 8; ++v) { ops::store(to + v * ops::W, ops::load(from + v * ops::W)); }
    return;
  }
  for (int c = 0; c < panel_lanes; ++c) {
    to[c] = c < have ? from[c] : 0.0;
  }
}

// A strip of nv = 1..8 vectors, chosen at run time; out is at lane c0.
inline void strip_of(int nv, int i, int c0, const double *coef_x, const double *above, int align,
                     double *out) {
  switch (nv) {
  case 1:
    whole_strip<1>(i, c0, coef_x, above, align, out);
    break;
  case 2:
    whole_strip<2>(i, c0, coef_x, above, align, out);
    break;
  case 3:
    whole_strip<3>(i, c0, coef_x, above, align, out);
    break;
  case 4:
    whole_strip<4>(i, c0, coef_x, above, align, out);
    break;
  case 5:
    whole_strip<5>(i, c0, coef_x, above, align, out);
    break;
  case 6:
    whole_strip<6>(i, c0, coef_x, above, align, out);
    break;
  case 7:
    whole_strip<7>(i, c0, coef_x, above, align, out);
    break;
  default:
    whole_strip<8>(i, c0, coef_x, above, align, out);
    break;
  }
}

// The lanes c0..i - 1 of row i, 0 < i - c0 < 8 W, after the strips from
// lane 0 to c0 (c0 > 0): one strip of as few vectors as cover them, ending
// at lane i - 1, from lane i - tail_vectors(i, c0) * W, into out there.
QUORVANE_INLINE int tail_vectors(int i, int c0) { return (i - c0 + ops::W - 1) / ops::W; }
inline void row_tail(int i, int c0, const double *coef_x, const double *above, int align, double *out) {
  const int nv = tail_vectors(i, c0);
  strip_of(nv, i, i - nv * ops::W, coef_x, above, align, out);
}

// One row i >= 1: strips of eight vectors (eight independent chains of
// additions, enough to cover their latency twice over) from lane 0, each
// through every row before the next begins, so that the rows are read at
// aligned lanes and a strip's sums never leave the registers.  The lanes
// left at the right end take one strip of as few vectors as cover them,
// ending at lane i - 1 and overlapping the strip before it by less than a
// vector; the lanes done twice get the same bits (the same operations on
// the same data).  A row shorter than one strip takes a strip of as many
// vectors as fit and, for the rest, one vector overlapping it; a row
// shorter than one vector, scalar code.
inline void bell_row(int i, const double *coef_x, const double *above, int align, double *out) {
  const int W = ops::W;
  const int lanes = 8 * W;
  if (i < W || W == 1) {
    bell_row_scalar(i, coef_x, above, align, out);
    return;
  }
  int c0 = 0;
  for (; c0 + lanes <= i; c0 += lanes) {
    whole_strip<8>(i, c0, coef_x, above, align, out + c0);
  }
  const int left = i - c0;
  if (left == 0) {
    return;
  }
  if (c0 > 0) {
    row_tail(i, c0, coef_x, above, align, out + i - tail_vectors(i, c0) * W);
  } else {
    strip_of(left / W, i, 0, coef_x, above, align, out);
    if (left % W != 0) {
      whole_strip<1>(i, i - W, coef_x, above, align, out + i - W);
    }
  }
}
