/* FLINT's Stirling and Bell numbers, timed: for the comparison in
 * bench/named_numbers.R.  Usage: flint_named TASK N REPS, TASK one of
 * s2row s1row bell bellvec s2matrix; prints the least time in ms. */
#include <flint/arith.h>
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_vec.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    return 2;
  }
  const char *task = argv[1];
  const slong n = atol(argv[2]);
  const int reps = atoi(argv[3]);
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    fmpz *row = _fmpz_vec_init(n + 1);
    fmpz_t b;
    fmpz_init(b);
    fmpz_mat_t m;
    fmpz_mat_init(m, strcmp(task, "s2matrix") == 0 ? n + 1 : 1, strcmp(task, "s2matrix") == 0 ? n + 1 : 1);
    const double t = seconds();
    if (strcmp(task, "s2row") == 0) {
      arith_stirling_number_2_vec(row, n, n + 1);
    } else if (strcmp(task, "s1row") == 0) {
      arith_stirling_number_1_vec(row, n, n + 1);
    } else if (strcmp(task, "bell") == 0) {
      arith_bell_number(b, n);
    } else if (strcmp(task, "bellvec") == 0) {
      arith_bell_number_vec(row, n + 1);
    } else if (strcmp(task, "s2matrix") == 0) {
      arith_stirling_matrix_2(m);
    } else {
      return 2;
    }
    const double elapsed = seconds() - t;
    best = elapsed < best ? elapsed : best;
    fmpz_mat_clear(m);
    fmpz_clear(b);
    _fmpz_vec_clear(row, n + 1);
  }
  printf("%.3f\n", 1e3 * best);
  return 0;
}
