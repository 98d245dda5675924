// The coefficient-weighted elements of x for one row of the recurrence:
// coef_x[j] = coef[j] * x[j], j < count, the coefficients given as doubles,
// or as integers below 2^63 to be rounded to the nearest double first.  The
// coefficients are never NaN, so which operand comes first cannot matter.
//
// No include guard: kernels.h includes this body once per instruction set,
// inside that set's target region and namespace, where `ops` names its
// operations (ops.h).  W elements at a time, in the compiler's vector type
// of W doubles (plain doubles where it has none).

#if QUORVANE_VECTOR_TYPES
typedef double weigh_doubles __attribute__((vector_size(ops::W * sizeof(double))));
typedef std::uint64_t weigh_words __attribute__((vector_size(ops::W * sizeof(std::uint64_t))));
#else
typedef double weigh_doubles;
typedef std::uint64_t weigh_words;
#endif

inline void weigh(int count, const double *coef, const double *x, double *coef_x) {
  int j = 0;
  for (; j + ops::W <= count; j += ops::W) {
    weigh_doubles c, xs;
    std::memcpy(&c, coef + j, sizeof c);
    std::memcpy(&xs, x + j, sizeof xs);
    const weigh_doubles t = c * xs;
    std::memcpy(coef_x + j, &t, sizeof t);
  }
  for (; j < count; ++j) {
    coef_x[j] = coef[j] * x[j];
  }
}

// An integer vector v becomes doubles as in ieee::nearest_double_of(),
// without a conversion instruction (x86 has none for 64-bit integers before
// AVX-512): the lower half, put in the low bits of 2^52, is the double
// 2^52 + lower; the upper half, in the low bits of 2^84, is
// 2^84 + upper * 2^32; the second less 2^84 + 2^52 is exact (a multiple of
// 2^32 below 2^63), and adding the first gives v, rounded once.
inline void weigh(int count, const std::int64_t *coef, const double *x, double *coef_x) {
  const weigh_words low_half = weigh_words{} + 0xffffffffu;
  const weigh_words two_52 = weigh_words{} + 0x4330000000000000u;
  const weigh_words two_84 = weigh_words{} + 0x4530000000000000u;
  const weigh_doubles both = weigh_doubles{} + 19342813118337666422669312.0; // 2^84 + 2^52
  int j = 0;
  for (; j + ops::W <= count; j += ops::W) {
    weigh_words v;
    std::memcpy(&v, coef + j, sizeof v);
    const weigh_words lower_bits = (v & low_half) | two_52;
    const weigh_words upper_bits = (v >> 32) | two_84;
    weigh_doubles lower, upper, xs;
    std::memcpy(&lower, &lower_bits, sizeof lower);
    std::memcpy(&upper, &upper_bits, sizeof upper);
    std::memcpy(&xs, x + j, sizeof xs);
    const weigh_doubles t = ((upper - both) + lower) * xs;
    std::memcpy(coef_x + j, &t, sizeof t);
  }
  for (; j < count; ++j) {
    coef_x[j] = ieee::nearest_double_of(static_cast<std::uint64_t>(coef[j])) * x[j];
  }
}
