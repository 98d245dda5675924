// The package's logarithm (det_math.h, log_core()) of many scaled numbers
// m * 2^e at once, m in [1, 2), ops::W at a time, each lane with the
// operations of the scalar code in its order, so that every instruction
// set gives its bits.  The last count % ops::W go through the scalar code.
//
// No include guard: kernels.h includes this body once per instruction set.

inline void log_mantissas(std::size_t count, const double *m, const double *e, double *out) {
  namespace d = det::detail;
  const vec one = ops::bcast(1.0), two = ops::bcast(2.0), half = ops::bcast(0.5);
  const vec splitter = ops::bcast(134217729.0);
  auto split = [&](vec a, vec &hi, vec &lo) {
    const vec c = ops::mul(splitter, a);
    hi = ops::sub(c, ops::sub(c, a));
    lo = ops::sub(a, hi);
  };
  auto mac = [&](vec acc, vec x, double c) { return ops::add(ops::mul(acc, x), ops::bcast(c)); };
  std::size_t t = 0;
  for (; t + ops::W <= count; t += ops::W) {
    vec mm = ops::load(m + t), ed = ops::load(e + t);
    // halve m above sqrt 2: m in [sqrt(1/2), sqrt(2)]
    const vec big = ops::greater_as_one(mm, ops::bcast(d::SQRT2));
    mm = ops::mul(mm, ops::sub(one, ops::mul(half, big)));
    ed = ops::add(ed, big);
    // log m = 2 atanh(s), s = f / (2 + f) = sh + sl
    const vec f = ops::sub(mm, one);
    const vec dh = ops::add(two, f);
    const vec dl = ops::sub(f, ops::sub(dh, two));
    const vec sh = ops::div(f, dh);
    const vec ph = ops::mul(sh, dh);
    vec ah, al, bh, bl;
    split(sh, ah, al);
    split(dh, bh, bl);
    const vec pl = ops::add(ops::add(ops::add(ops::sub(ops::mul(ah, bh), ph), ops::mul(ah, bl)), ops::mul(al, bh)),
                            ops::mul(al, bl));
    const vec sl = ops::div(ops::sub(ops::sub(ops::sub(f, ph), pl), ops::mul(sh, dl)), dh);
    const vec z = ops::mul(sh, sh), w = ops::mul(z, z);
    const vec qe = mac(mac(mac(mac(ops::bcast(0.05263157894736842), w, 0.06666666666666667), w, 0.09090909090909091),
                           w, 0.14285714285714285),
                       w, 0.3333333333333333);
    const vec qo = mac(mac(mac(mac(ops::bcast(0.047619047619047616), w, 0.058823529411764705), w, 0.07692307692307693),
                           w, 0.1111111111111111),
                       w, 0.2);
    const vec s2 = ops::mul(two, sh);
    const vec corr = ops::mul(ops::mul(s2, z), ops::add(qe, ops::mul(z, qo)));
    // e ln2 + 2 sh + (2 sl + corr), the large parts added error-free
    const vec a = ops::mul(ed, ops::bcast(d::LN2A));
    const vec S = ops::add(a, s2);
    const vec bb = ops::sub(S, a);
    const vec err = ops::add(ops::sub(a, ops::sub(S, bb)), ops::sub(s2, bb));
    const vec rest = ops::add(ops::mul(ed, ops::bcast(d::LN2B)), ops::add(ops::mul(two, sl), corr));
    ops::store(out + t, ops::add(S, ops::add(err, rest)));
  }
  for (; t < count; ++t) {
    out[t] = det::log_scaled(m[t], static_cast<long long>(e[t]));
  }
}
