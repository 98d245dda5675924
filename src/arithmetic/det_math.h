// The natural logarithm and exponential of the log scale (log_scale.h),
// the same bits on every platform: only +, -, *, / on doubles, each rounded
// on its own, integer operations and bit casts through memcpy, with no call
// into the system's mathematical library, whose results differ between
// platforms.  Every product goes through mul(), an empty asm on its value,
// so that no compiler fuses it with the sum that follows into a multiply-
// add.  Round to nearest is the caller's (fp_environment.h), and on 32-bit
// x86 the engine is compiled for SSE2 arithmetic (bell_polynomials.cpp).
//
// Argument reduction by ln 2 split into parts, Taylor polynomials (the atanh
// series for log, 1/n! for exp) with constants computed with MPFR, and the
// result put together in double-double.  Measured against MPFR on 8e7
// inputs: at most 0.553 units in the last place for log, 0.526 for exp of
// normal results, 0.524 for exp_split.
#ifndef QUORVANE_DET_MATH_H
#define QUORVANE_DET_MATH_H
#include <cstdint>
#include <cstring>
#if defined(__FAST_MATH__)
#error "det_math.h must not be compiled with -ffast-math"
#endif
namespace quorvane { namespace det {
namespace detail {

// Value barrier: the compiler must assume v was changed by the (empty) asm.
inline double opaque(double v) {
#if defined(__GNUC__) && defined(__SSE2_MATH__)
  __asm__("" : "+x"(v));
#elif defined(__GNUC__) && defined(__aarch64__)
  __asm__("" : "+w"(v));
#elif defined(__GNUC__) && (defined(__s390x__) || defined(__powerpc__) || defined(__riscv))
  __asm__("" : "+f"(v));
#elif defined(__GNUC__)
  __asm__("" : "+m"(v));
#endif
  return v;
}
inline double mul(double a, double b) { return opaque(a * b); }  // unfusable a*b
inline double mac(double acc, double x, double c) { return mul(acc, x) + c; }  // Horner

inline std::uint64_t bits(double x) { std::uint64_t u; std::memcpy(&u, &x, 8); return u; }
inline double from_bits(std::uint64_t u) { double x; std::memcpy(&x, &u, 8); return x; }
const std::uint64_t ABS = 0x7fffffffffffffffULL, INF = 0x7ff0000000000000ULL;

// Error-free transformations (Knuth, Dekker): a + b = s + err exactly,
// a * b = p + err exactly (no overflow/underflow in our ranges).
inline double two_sum(double a, double b, double *err) {
  double s = a + b, bb = s - a; *err = (a - (s - bb)) + (b - bb); return s;
}
inline double fast_two_sum(double a, double b, double *err) {  // needs |a| >= |b|
  double s = a + b; *err = b - (s - a); return s;
}
inline void split(double a, double *hi, double *lo) {  // Veltkamp: 26 + 27 bits
  double c = mul(134217729.0, a);                        // (2^27 + 1) a
  *hi = c - (c - a); *lo = a - *hi;
}
inline double two_prod(double a, double b, double *err) {
  double ah, al, bh, bl, p = mul(a, b);
  split(a, &ah, &al); split(b, &bh, &bl);
  *err = (((mul(ah, bh) - p) + mul(ah, bl)) + mul(al, bh)) + mul(al, bl);
  return p;
}

// Decimal literals below are the shortest that round-trip to the intended double
// (hex given where the bit pattern matters), so C++11/14 -pedantic stays quiet.
// ln2 = LN2A + LN2B: LN2A has 12 significant bits, so e*LN2A is exact for |e| < 2^41.
const double LN2A = 0.693115234375,          // 0x1.62ep-1
             LN2B = 3.1946184945309415e-05;  // 0x1.0bfbe8e7bcd5ep-15 = RN(ln2 - LN2A)
// ln2 = LN2D + LN2E: LN2D has 32 bits, k*LN2D exact for |k| < 2^21.
const double LN2D = 0.6931471806019545,      // 0x1.62e42ffp-1
             LN2E = -4.2009150726810846e-11; // -0x1.718432a1b0e26p-35 = RN(ln2 - LN2D)
// ln2 = C1 + C2 + C3 to ~160 bits (each the nearest double to the remainder).
const double LN2C1 = 0.6931471805599453,     // 0x1.62e42fefa39efp-1
             LN2C2 = 2.3190468138462996e-17, // 0x1.abc9e3b39803fp-56
             LN2C3 = 5.707708438416212e-34;  // 0x1.7b57a079a1934p-111
const double INV_LN2 = 1.4426950408889634;  // RN(1/ln2)
const double SQRT2 = 1.4142135623730951;    // RN(sqrt 2)
const double ROUND = 6755399441055744.0;     // 1.5*2^52: (t + ROUND) - ROUND = nearest integer, |t| < 2^51
const double TWO20 = 1048576.0, TWO54 = 18014398509481984.0, TWO62 = 4611686018427387904.0;

// log(m * 2^e), m positive, finite, nonzero (may be subnormal).
inline double log_core(double m, long long e) {
  std::uint64_t u = bits(m);
  if ((u >> 52) == 0) { u = bits(mul(m, TWO54)); e -= 54; }  // subnormal: scale (exact)
  e += (long long)(u >> 52) - 1023;
  u = (u & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;  // m in [1, 2)
  std::uint64_t big = from_bits(u) > SQRT2;  // halve m if above sqrt 2 (branch-free):
  m = from_bits(u - (big << 52));            // now m in [sqrt(1/2), sqrt(2)]
  e += (long long)big;

  // Reduction: log m = 2 atanh(s), s = f/(2 + f), f = m - 1, |s| <= 0.1716.
  double f = m - 1.0;                      // exact (Sterbenz)
  double dl, dh = fast_two_sum(2.0, f, &dl);  // 2 + f = dh + dl exactly
  double sh = f / dh;                      // s = sh + sl:
  double pl, ph = two_prod(sh, dh, &pl);   // f - sh*dh = (f - ph) - pl, exact
  double sl = (((f - ph) - pl) - mul(sh, dl)) / dh;

  // Polynomial: 2 atanh(s) = 2s + 2s z Q(z), z = s^2, Q(z) = sum_{j=0..9} z^j/(2j+3).
  // Truncation error z^11/23 < 2^-60 relative.  Q = even + z * odd, in z^2.
  double z = mul(sh, sh), w = mul(z, z);
  double qe = mac(mac(mac(mac(0.05263157894736842, w,     // 1/19
                              0.06666666666666667), w,     // 1/15
                          0.09090909090909091), w,         // 1/11
                      0.14285714285714285), w,             // 1/7
                  0.3333333333333333);                    // 1/3
  double qo = mac(mac(mac(mac(0.047619047619047616, w,     // 1/21
                              0.058823529411764705), w,     // 1/17
                          0.07692307692307693), w,         // 1/13
                      0.1111111111111111), w,             // 1/9
                  0.2);                    // 1/5
  double s2 = mul(2.0, sh);              // (x + x would be turned into a fusable x * 2)
  double corr = mul(mul(s2, z), qe + mul(z, qo));  // 2s^3 Q(s^2), |corr| < 0.0035

  // Reconstruction: e ln2 + 2sh + (2sl + corr), big parts added error-free.
  double ed = (double)e;                   // exact, |e| < 2^53
  double t, S = two_sum(mul(ed, LN2A), s2, &t);  // e*LN2A exact
  return S + (t + (mul(ed, LN2B) + (mul(2.0, sl) + corr)));
}

// exp reduction + polynomial: returns y ~ exp(x - k ln2) in [0.70, 1.42] and
// k = nearest integer to x/ln2 (in *kd).  Needs |x| <= 1.5e15 (so |k| < 2^51).
inline double exp_core(double x, double *kd) {
  double k = (mul(x, INV_LN2) + ROUND) - ROUND;
  double rh, rl;                           // r = x - k ln2 = rh + rl, |r| <= 0.347
  if (k > -TWO20 && k < TWO20) {           // Cody-Waite: x - k*LN2D is exact
    rh = two_sum(x - mul(k, LN2D), -mul(k, LN2E), &rl);
  } else {                                 // huge k: exact products with 3-part ln2
    double e1, p1 = two_prod(k, LN2C1, &e1), e2, p2 = two_prod(k, LN2C2, &e2);
    double bl, b = two_sum(x - p1, -e1, &bl);  // x - p1 exact (Sterbenz)
    double cl, c = two_sum(b, -p2, &cl);
    rh = two_sum(c, (bl + cl) - (e2 + mul(k, LN2C3)), &rl);
    // x*INV_LN2 was inexact by up to 1/8 here, so k may be one off: recentre r.
    if (rh > 0.35) { k += 1; rh = two_sum(rh - LN2C1, rl - LN2C2, &rl); }  // rh - C1 exact
    if (rh < -0.35) { k -= 1; rh = two_sum(rh + LN2C1, rl + LN2C2, &rl); }
  }
  // exp(r) = 1 + rh + rh^2/2 + rh^3 P(rh) + rl exp(rh),  P(r) = sum_{i=0..11} r^i/(i+3)!
  // Truncation error < r^15/15! < 2^-62.  P = even + r * odd, in u = r^2.
  double ql, qh = two_prod(rh, rh, &ql);   // rh^2 = qh + ql exactly
  double pe = mac(mac(mac(mac(mac(1.6059043836821613e-10, qh,   // 1/13!
                                  2.505210838544172e-08), qh,   // 1/11!
                              2.7557319223985893e-06), qh,       // 1/9!
                          0.0001984126984126984), qh,           // 1/7!
                      0.008333333333333333), qh,                // 1/5!
                  0.16666666666666666);                        // 1/3!
  double po = mac(mac(mac(mac(mac(1.1470745597729725e-11, qh,   // 1/14!
                                  2.08767569878681e-09), qh,   // 1/12!
                              2.755731922398589e-07), qh,       // 1/10!
                          2.48015873015873e-05), qh,           // 1/8!
                      0.001388888888888889), qh,               // 1/6!
                  0.041666666666666664);                        // 1/4!
  double cubic = mul(mul(qh, rh), pe + mul(rh, po));  // rh^3 P(rh), |cubic| < 0.0071
  double e1, s1 = fast_two_sum(1.0, rh, &e1);       // 1 + rh exactly
  double e2, y = fast_two_sum(s1, mul(0.5, qh), &e2);
  *kd = k;
  return y + ((((cubic + mul(0.5, ql)) + mul(rl, y)) + e1) + e2);
}
inline double pow2(long long n) { return from_bits((std::uint64_t)(n + 1023) << 52); }  // |n| <= 1022
}  // namespace detail

// log(m * 2^e) for m in [1, 2) (any positive m works) and |e| up to 2^40.
inline double log_scaled(double m, long long e) {
  using namespace detail;
  std::uint64_t u = bits(m);
  if (u - 1 >= INF - 1) {                  // not positive finite nonzero
    if ((u & ABS) > INF) return m;         // NaN: keep payload
    if ((u & ABS) == 0) return -from_bits(INF);      // log(+-0) = -Inf
    if (u >> 63) return from_bits(0x7ff8000000000000ULL);  // negative: NaN
    return m;                              // +Inf
  }
  return log_core(m, e);
}
inline double log_det(double x) { return log_scaled(x, 0); }

inline double exp_det(double x) {
  using namespace detail;
  if ((bits(x) & ABS) > INF) return x;     // NaN: keep payload
  if (x > 709.8) return from_bits(INF);    // exp(709.8) > DBL_MAX (also +Inf)
  if (x < -745.2) return 0.0;              // exp < 2^-1075: rounds to 0 (also -Inf)
  double kd, y = exp_core(x, &kd);
  long long k = (long long)kd, k1 = k / 2;  // k in [-1075, 1024]: two normal factors
  return mul(mul(y, pow2(k1)), pow2(k - k1));  // exact unless the result is subnormal
}

// m * 2^e = exp(L), m in [1, 2).  |L| <= 1.5e15: accurate.  Beyond: m = 1, e = L/ln2
// truncated (saturated at 2^62).  L = +Inf: m = Inf; -Inf: m = 0; NaN: m = L (e = 0).
inline void exp_split(double L, double *m, long long *e) {
  using namespace detail;
  *e = 0;
  std::uint64_t a = bits(L) & ABS;
  if (a >= INF) { *m = (a > INF || L > 0) ? L : 0.0; return; }  // NaN, +Inf: L; -Inf: 0
  if (L > 1.5e15 || L < -1.5e15) {
    double t = mul(L, INV_LN2);
    t = t > TWO62 ? TWO62 : (t < -TWO62 ? -TWO62 : t);
    *m = 1.0; *e = (long long)t; return;
  }
  double kd, y = exp_core(L, &kd);
  long long k = (long long)kd;
  std::uint64_t lo = y < 1.0;                // double y if below 1 (branch-free)
  *m = from_bits(bits(y) + (lo << 52));
  *e = k - (long long)lo;
}
}}  // namespace quorvane::det
#endif
