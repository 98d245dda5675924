// Truncated power series: the coefficients c_0, ..., c_n of a function at
// a point, c_j = f^(j)(a) / j!, and the recurrences that give the series of
// products, quotients, powers and the elementary functions of series in
// O(n^2) operations (J. C. P. Miller's recurrences and their relatives:
// each function's series from the first-order differential equation it
// satisfies).
//
// Every recurrence is written once, over a number type given by its
// arithmetic (`Arith`: add, sub, mul, div, scale by an integer); the doubles
// of the default mode are `double_arith`, each operation rounded on its
// own, in the order written, so that the bits are the same everywhere.
// Every sum runs over j ascending from its first term.
//
// The constant term of an elementary function's series is that function at
// the series' constant term; the caller gives it (`head`), so that where it
// comes from (the package's own functions, or MPFR's correctly rounded ones)
// is decided in one place (series/constants.h).
#ifndef QUORVANE_SERIES_RECURRENCES_H
#define QUORVANE_SERIES_RECURRENCES_H

#include <cstddef>
#include <vector>

#include "../arithmetic/ieee_ops.h"

namespace quorvane {
namespace series {

// What the recurrences report after each coefficient: the number of terms
// its sums took (for the caller's interrupt checks).
struct no_step {
  void operator()(int) const {}
};

// Binary64, every operation rounded on its own (ieee_ops.h).
struct double_arith {
  typedef double number;
  static number add(number a, number b) { return ieee::sum(a, b); }
  static number sub(number a, number b) { return ieee::sum(a, -b); }
  static number mul(number a, number b) { return ieee::product(a, b); }
  static number div(number a, number b) { return a / b; }
  static number of_int(long long k) { return static_cast<double>(k); } // exact up to 2^53
  static number of_double(double v) { return v; }
  static number neg(number a) { return -a; }
  static number zero() { return 0.0; }
  static number one() { return 1.0; }
};

// out = a * b (Cauchy product) to order n: out_k = sum_{j=0}^{k} a_j b_{k-j}.
// out may not be a or b.
template <class A, class N, class Step = no_step>
void multiply(const N *a, const N *b, N *out, int n, Step step = Step()) {
  for (int k = 0; k <= n; ++k) {
    step(k);
    N s = A::mul(a[0], b[k]);
    for (int j = 1; j <= k; ++j) {
      s = A::add(s, A::mul(a[j], b[k - j]));
    }
    out[k] = s;
  }
}

// out = a / b: out_k = (a_k - sum_{j=0}^{k-1} out_j b_{k-j}) / b_0.
template <class A, class N, class Step = no_step>
void divide(const N *a, const N *b, N *out, int n, Step step = Step()) {
  for (int k = 0; k <= n; ++k) {
    step(k);
    N s = a[k];
    for (int j = 0; j < k; ++j) {
      s = A::sub(s, A::mul(out[j], b[k - j]));
    }
    out[k] = A::div(s, b[0]);
  }
}

// The series w whose derivative is w' = a' v, w_0 = head, for a series v
// computed alongside: w_k = (1/k) sum_{j=1}^{k} j a_j v_{k-j}.  next_v(k)
// gives v_k once w_0..w_k are known.
template <class A, class N, class NextV, class Step = no_step>
void integrate_product(const N *a, N head, N *w, N *v, int n, NextV next_v, Step step = Step()) {
  w[0] = head;
  v[0] = next_v(0);
  for (int k = 1; k <= n; ++k) {
    step(2 * k);
    N s = A::mul(A::mul(A::of_int(1), a[1]), v[k - 1]);
    for (int j = 2; j <= k; ++j) {
      s = A::add(s, A::mul(A::mul(A::of_int(j), a[j]), v[k - j]));
    }
    w[k] = A::div(s, A::of_int(k));
    v[k] = next_v(k);
  }
}

// exp(a): e' = a' e, e_0 = exp(a_0).
template <class A, class N, class Step = no_step> void exp_series(const N *a, N head, N *e, int n, Step step = Step()) {
  std::vector<N> v(static_cast<std::size_t>(n) + 1);
  integrate_product<A>(a, head, e, v.data(), n, [&](int k) { return e[k]; }, step);
}

// expm1(a): the series of exp(a) - 1, given expm1(a_0) and exp(a_0).
template <class A, class N, class Step = no_step>
void expm1_series(const N *a, N head, N exp_head, N *e, int n, Step step = Step()) {
  std::vector<N> v(static_cast<std::size_t>(n) + 1);
  integrate_product<A>(a, head, e, v.data(), n, [&](int k) { return k == 0 ? exp_head : e[k]; }, step);
}

// The series w with w' = a' / u for a series u with u_0 != 0 (log: u = a;
// log1p: u = 1 + a; atan: u = 1 + a^2; asin: u = sqrt(1 - a^2)):
//   k w_k u_0 = k a_k - sum_{j=1}^{k-1} j w_j u_{k-j}.
template <class A, class N, class Step = no_step>
void integrate_quotient(const N *a, const N *u, N head, N *w, int n, Step step = Step()) {
  w[0] = head;
  for (int k = 1; k <= n; ++k) {
    step(k);
    N s = A::mul(A::of_int(k), a[k]);
    for (int j = 1; j < k; ++j) {
      s = A::sub(s, A::mul(A::mul(A::of_int(j), w[j]), u[k - j]));
    }
    w[k] = A::div(s, A::mul(A::of_int(k), u[0]));
  }
}

// a^p for a real p, a_0 != 0 (Miller): p a' b = a b', so
//   k a_0 b_k = sum_{j=1}^{k} (p j - (k - j)) a_j b_{k-j}.
template <class A, class N, class Step = no_step>
void power_series(const N *a, N p, N head, N *b, int n, Step step = Step()) {
  b[0] = head;
  for (int k = 1; k <= n; ++k) {
    step(k);
    N s = A::zero();
    for (int j = 1; j <= k; ++j) {
      const N weight = A::sub(A::mul(p, A::of_int(j)), A::of_int(k - j));
      s = j == 1 ? A::mul(A::mul(weight, a[j]), b[k - j]) : A::add(s, A::mul(A::mul(weight, a[j]), b[k - j]));
    }
    b[k] = A::div(s, A::mul(A::of_int(k), a[0]));
  }
}

// sin and cos (sign = -1), or sinh and cosh (sign = +1), together:
//   s' = a' c,  c' = sign a' s.
template <class A, class N, class Step = no_step>
void sin_cos_series(const N *a, N s0, N c0, bool hyperbolic, N *s, N *c, int n, Step step = Step()) {
  s[0] = s0;
  c[0] = c0;
  for (int k = 1; k <= n; ++k) {
    step(2 * k);
    N ss = A::mul(a[1], c[k - 1]);
    N cs = A::mul(a[1], s[k - 1]);
    for (int j = 2; j <= k; ++j) {
      const N ja = A::mul(A::of_int(j), a[j]);
      ss = A::add(ss, A::mul(ja, c[k - j]));
      cs = A::add(cs, A::mul(ja, s[k - j]));
    }
    s[k] = A::div(ss, A::of_int(k));
    c[k] = hyperbolic ? A::div(cs, A::of_int(k)) : A::div(A::neg(cs), A::of_int(k));
  }
}

// tan (hyperbolic false) or tanh: t' = a' w with w = 1 + t^2 (tan) or
// 1 - t^2 (tanh), w_k from t_0..t_k.
template <class A, class N, class Step = no_step>
void tan_series(const N *a, N head, bool hyperbolic, N *t, int n, Step step = Step()) {
  std::vector<N> w(static_cast<std::size_t>(n) + 1);
  integrate_product<A>(a, head, t, w.data(), n, [&](int k) {
    N sq = A::mul(t[0], t[k]);
    for (int j = 1; j <= k; ++j) {
      sq = A::add(sq, A::mul(t[j], t[k - j]));
    }
    if (k == 0) {
      return hyperbolic ? A::sub(A::one(), sq) : A::add(A::one(), sq);
    }
    return hyperbolic ? A::neg(sq) : sq;
  }, step);
}

// F(G) for the series f of F at g_0 and g of G (ordinary coefficients), by
// Horner's scheme in the series v = g - g_0: out = f_0 + v (f_1 + v (f_2 +
// ...)), each product truncated at order n.
template <class A, class N, class Step = no_step>
void compose_series(const N *f, const N *g, N *out, int n, Step step = Step()) {
  std::vector<N> v(g, g + n + 1), acc(static_cast<std::size_t>(n) + 1, A::zero()),
      next(static_cast<std::size_t>(n) + 1);
  v[0] = A::zero();
  acc[0] = f[n];
  for (int k = n - 1; k >= 0; --k) {
    // acc * v has no constant term: next_i = sum_{j=1}^{i} v_j acc_{i-j}
    next[0] = f[k];
    for (int i = 1; i <= n; ++i) {
      step(i);
      N s = A::mul(v[1], acc[i - 1]);
      for (int j = 2; j <= i; ++j) {
        s = A::add(s, A::mul(v[j], acc[i - j]));
      }
      next[i] = s;
    }
    acc.swap(next);
  }
  for (int i = 0; i <= n; ++i) {
    out[i] = acc[i];
  }
}

// The series of G^(-1) at g_0, for g with g_1 != 0, by Lagrange inversion:
// with u = (g - g_0) / h and w = 1 / u, the coefficient of order k >= 1 is
// (1/k) [h^(k-1)] w^k.  `at` is the point of g, the constant term of the
// result.  The powers w^k come from Miller's recurrence at the integer k,
// each to order k - 1.
template <class A, class N, class Step = no_step> void revert_series(const N *g, N at, N *out, int n, Step step = Step()) {
  out[0] = at;
  if (n == 0) {
    return;
  }
  std::vector<N> u(static_cast<std::size_t>(n)), one(static_cast<std::size_t>(n), A::zero()),
      w(static_cast<std::size_t>(n)), power(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) {
    u[j] = g[j + 1];
  }
  one[0] = A::one();
  divide<A>(one.data(), u.data(), w.data(), n - 1, step);
  N head = A::one(); // w_0^k, a product at a time
  for (int k = 1; k <= n; ++k) {
    head = A::mul(head, w[0]);
    power_series<A>(w.data(), A::of_int(k), head, power.data(), k - 1, step);
    out[k] = A::div(power[k - 1], A::of_int(k));
  }
}

} // namespace series
} // namespace quorvane

#endif
