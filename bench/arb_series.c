/* The anchor of bench/series.R: the same series tasks with FLINT's arb
 * (Debian: libflint-arb-dev), built by the benchmark where the library is
 * present.
 *
 *   arb_series time TASK N PREC REPS   the median time of REPS runs in ms,
 *                                      and the bits of relative accuracy
 *                                      of the last coefficient's ball
 *   arb_series logs TASK N PREC        the coefficients 0..N as the log of
 *                                      their midpoint's magnitude and its
 *                                      sign, one a line (past the doubles)
 *
 * TASK: expsin   exp(sin(0.3 + h)), the series of order N;
 *       revert   the reversion of sum_{j=1}^{N} fl(1/j) h^j;
 *       compose  sum_j fl(1/(j + 1)) h^j composed with that series. */
#include <arb_poly.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void task(const char *name, arb_poly_t out, slong n, slong prec) {
  slong len = n + 1;
  if (strcmp(name, "expsin") == 0) {
    arb_poly_t x, s;
    arb_poly_init(x);
    arb_poly_init(s);
    arb_poly_set_coeff_si(x, 1, 1);
    arb_t c;
    arb_init(c);
    arb_set_d(c, 0.3);
    arb_poly_set_coeff_arb(x, 0, c);
    arb_poly_sin_series(s, x, len, prec);
    arb_poly_exp_series(out, s, len, prec);
    arb_clear(c);
    arb_poly_clear(x);
    arb_poly_clear(s);
    return;
  }
  arb_poly_t g, f;
  arb_poly_init(g);
  arb_poly_init(f);
  arb_t c;
  arb_init(c);
  for (slong j = 1; j <= n; j++) {
    arb_set_d(c, 1.0 / (double)j);
    arb_poly_set_coeff_arb(g, j, c);
  }
  if (strcmp(name, "revert") == 0) {
    arb_poly_revert_series(out, g, len, prec);
  } else {
    for (slong j = 0; j <= n; j++) {
      arb_set_d(c, 1.0 / (double)(j + 1));
      arb_poly_set_coeff_arb(f, j, c);
    }
    arb_poly_compose_series(out, f, g, len, prec);
  }
  arb_clear(c);
  arb_poly_clear(g);
  arb_poly_clear(f);
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: arb_series time|values TASK N PREC [REPS]\n");
    return 2;
  }
  const char *mode = argv[1], *name = argv[2];
  slong n = atol(argv[3]), prec = atol(argv[4]);
  arb_poly_t out;
  arb_poly_init(out);
  if (strcmp(mode, "time") == 0) {
    int reps = argc > 5 ? atoi(argv[5]) : 5;
    double *t = malloc(sizeof(double) * reps);
    for (int r = 0; r < reps; r++) {
      double start = now_ms();
      task(name, out, n, prec);
      t[r] = now_ms() - start;
    }
    qsort(t, reps, sizeof(double), compare);
    arb_srcptr last = arb_poly_get_coeff_ptr(out, n);
    printf("%.6g %ld\n", t[reps / 2], last ? (long)arb_rel_accuracy_bits(last) : 0L);
    free(t);
  } else {
    task(name, out, n, prec);
    arb_t v;
    arb_init(v);
    for (slong j = 0; j <= n; j++) {
      arb_srcptr c = arb_poly_get_coeff_ptr(out, j);
      int sign = c ? arf_sgn(arb_midref(c)) : 0;
      if (sign == 0) {
        printf("-Inf 0\n");
        continue;
      }
      arb_set_arf(v, arb_midref(c));
      arb_abs(v, v);
      arb_log(v, v, prec);
      printf("%.17g %d\n", arf_get_d(arb_midref(v), ARF_RND_NEAR), sign);
    }
    arb_clear(v);
  }
  arb_poly_clear(out);
  flint_cleanup();
  return 0;
}
