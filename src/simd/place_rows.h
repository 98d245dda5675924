// The rows of the fast loop into the result: B(i, k) = row i's element k
// for k <= i, and +0.0 above the diagonal, each entry of B written once.
// B is (n + 1) x (n + 1) in R's column-major storage; the rows lie one
// after another from `rows`, row i taking row_capacity(i, align) doubles
// (bell_row.h).
//
// No include guard: kernels.h includes this body once per instruction set,
// inside that set's target region and namespace, where `ops` names its
// operations (ops.h).
//
// W columns at a time: a column's zeros are one contiguous run, and below
// the diagonal's block of W x W, W rows at a time are read as one vector each
// at the same W columns and turned into pieces of the W columns, so that
// every column is written in order from top to bottom.  Moves only: the bits
// of every entry, NaN payloads included, are those of the row.
//
// The zeros go out in vectors whose value the compiler is not shown: a loop
// of known zeros becomes a call of memset, which costs more than the run of
// a column (41 kB in 101 runs at n = 100).
inline void zero_run(double *to, int count) {
  const vec zero = ops::bcast(ieee::opaque(0.0));
  int i = 0;
  for (; i + ops::W <= count; i += ops::W) {
    ops::store(to + i, zero);
  }
  for (; i < count; ++i) {
    to[i] = ieee::opaque(0.0);
  }
}

// place_columns() places columns k_begin..k_end - 1 alone (k_begin a
// multiple of W, k_end one too or n + 1), from `first`, row k_begin.
inline void place_columns(const double *first, int align, int n, double *B, int k_begin, int k_end) {
  const int W = ops::W;
  const std::ptrdiff_t ld = n + 1;
  for (int k0 = k_begin; k0 < k_end; k0 += W) {
    const int width = k0 + W <= k_end ? W : k_end - k0;
    for (int k = k0; k < k0 + width; ++k) {
      zero_run(B + ld * k, k);
    }
    // The diagonal's block.
    const double *row = first;
    int i = k0;
    for (; i < k0 + width; row += row_capacity(i, align), ++i) {
      for (int k = k0; k <= i; ++k) {
        B[i + ld * k] = row[k];
      }
    }
    const double *next_first = row;
    if (width == W) {
      for (; i + W <= n + 1; i += W) {
        vec v[ops::W];
        QUORVANE_UNROLL for (int q = 0; q < W; ++q) {
          v[q] = ops::load(row + k0);
          row += row_capacity(i + q, align);
        }
        ops::transpose(v);
        QUORVANE_UNROLL for (int q = 0; q < W; ++q) { ops::store(B + i + ld * (k0 + q), v[q]); }
      }
    }
    for (; i <= n; row += row_capacity(i, align), ++i) {
      for (int k = k0; k < k0 + width; ++k) {
        B[i + ld * k] = row[k];
      }
    }
    first = next_first;
  }
}

inline void place_rows(const double *rows, int align, int n, double *B) {
  place_columns(rows, align, n, B, 0, n + 1);
}
