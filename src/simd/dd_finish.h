// The entries of one row of the correctly rounded mode's double-double
// recurrence from their sums (dd_row.h), ops::W at a time, for the common
// case: every lane's hi between 2^-1000 and 2^1000 in the units of its
// sums, its lo and bound finite, its double a normal number, and the bound
// certifying it.  Each lane takes the operations of the scalar code
// (correct/dd_stage.h, finish_entry(), which says what they mean) in its
// order, so the numbers kept for the rows below and the doubles are its
// bits.  A vector with a lane outside that case is left whole to the
// scalar code, and so are the last (k_end - k_begin) % ops::W entries:
// done[k] says which entries were finished here, with their doubles in
// value[k].
//
// Unscaled (correct/dd_stage.h), the sums and what is kept for the rows
// below are in the numbers' own magnitudes, the bound has the underflows
// of the row's terms added before its factor where they may have any, and
// G is at least G_floor.
//
// For a scaled hi, 1 <= |hi| < 2, the gaps to the doubles above and below
// are 2^-52, but 2^-53 below 1: the midpoints lie 2^-53 and 2^-53 or 2^-54
// away.
//
// No include guard: kernels.h includes this body once per instruction set,
// inside that set's target region and namespace, where `ops` names its
// operations (ops.h).  Nothing here is fused.

inline void dd_finish(int i, int k_begin, int k_end, const double *sums, std::ptrdiff_t stride, std::size_t row_at,
                      double rho_up, bool with_splits, bool unscaled, double G_floor, double *hi, double *lo,
                      double *split_hi, double *split_lo, double *G, double *R, double *ex, double *value,
                      unsigned char *done) {
  static const double lane_number[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  const double u = 0x1p-53;
  const vec one = ops::bcast(1.0), zero = ops::zero(), magic = ops::bcast(exponent_magic);
  const vec inf = ops::bcast(std::numeric_limits<double>::infinity());
  const vec twice_lanes = ops::add(ops::load(lane_number), ops::load(lane_number));
  int k = k_begin;
  for (; k + ops::W <= k_end; k += ops::W) {
    const double *at_sums = sums + (k - 1);
    vec h, l;
    dd_two_sum(ops::load(at_sums), ops::load(at_sums + stride), h, l);
    const vec Wl = ops::load(at_sums + 2 * stride), Fl = ops::load(at_sums + 3 * stride);
    const vec top = ops::load(at_sums + 4 * stride);
    // 1 + (2 m + 60) u, m = i - k + 1 terms in the first lane, one fewer in each next
    const vec terms = ops::sub(ops::bcast(static_cast<double>(2 * (i - k + 1) + 60)), twice_lanes);
    const vec factor = ops::add(one, ops::mul(terms, ops::bcast(u)));
    vec E = ops::add(Fl, ops::mul(ops::bcast(0x1p-51), Wl));
    if (unscaled) { // where F > 0, some term is not zero
      E = ops::add(E, ops::mul(ops::greater_as_one(Fl, zero), ops::bcast(unscaled_underflows(i))));
    }
    E = ops::mul(E, factor);
    const vec size = ops::magnitude(h);
    bool common = ops::all_less(size, ops::bcast(0x1p1000)) && ops::all_less(ops::bcast(0x1p-1000), size) &&
                  ops::all_less(ops::magnitude(l), inf) && ops::all_less(E, inf);
    if (!common) {
      std::memset(done + k, 0, ops::W);
      continue;
    }
    // the units of the entry, 2^q: h, l and E times 2^-q, exactly
    const vec q_magic = ops::exponent_of(h);
    const vec q = ops::sub(q_magic, magic);
    const vec down = ops::power_of_two(ops::sub(ops::add(magic, magic), q_magic));
    const vec hs = ops::mul(h, down), ls = ops::mul(l, down);
    const vec Es = ops::mul(ops::add(ops::mul(E, down), ops::bcast(0x1p-1070)), ops::bcast(1 + 2 * u));
    const vec e = ops::add(top, q);
    common = ops::all_less(e, ops::bcast(1023.5)) && ops::all_less(ops::bcast(-1022.5), e);
    // certified: lo, away from zero positive, and the bound clear of both midpoints
    const vec positive = ops::greater_as_one(hs, zero);
    const vec toward = ops::mul(ls, ops::sub(ops::add(positive, positive), one));
    const vec mag = ops::magnitude(hs);
    const vec half_down = ops::add(ops::bcast(0x1p-54), ops::mul(ops::bcast(0x1p-54), ops::greater_as_one(mag, one)));
    common = common && ops::all_less(ops::add(toward, Es), ops::bcast(0x1p-53)) &&
             ops::all_less(ops::sub(Es, toward), half_down);
    if (!common) {
      std::memset(done + k, 0, ops::W);
      continue;
    }
    const std::size_t at = row_at + k;
    const vec kept = unscaled ? h : hs;
    if (unscaled) {
      ops::store(lo + at, l);
      const vec Gu = ops::mul(ops::add(E, ops::mul(ops::bcast(rho_up), ops::magnitude(h))), ops::bcast(1 + 4 * u));
      ops::store(G + at, ops::larger(Gu, ops::bcast(G_floor)));
    } else {
      const vec Gs = ops::mul(ops::add(Es, ops::mul(ops::bcast(rho_up), mag)), ops::bcast(1 + 4 * u));
      ops::store(lo + at, ls);
      ops::store(G + at, Gs);
      ops::store(R + at, ops::mul(ops::add(Gs, ops::add(mag, mag)), ops::bcast(0x1p-1022)));
    }
    ops::store(hi + at, kept);
    ops::store(ex + at, e);
    if (with_splits) {
      const vec c = ops::mul(kept, ops::bcast(134217729.0));
      const vec sh = ops::sub(c, ops::sub(c, kept));
      ops::store(split_hi + at, sh);
      ops::store(split_lo + at, ops::sub(kept, sh));
    }
    ops::store(value + k, ops::mul(hs, ops::power_of_two(ops::add(e, magic))));
    std::memset(done + k, 1, ops::W);
  }
  std::memset(done + k, 0, static_cast<std::size_t>(k_end - k));
}
