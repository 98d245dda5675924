// GNU MPFR for the correctly rounded mode: variables owned by objects that
// clear them, the widest exponent range for as long as a computation runs,
// and the rounding of an MPFR number to the double IEEE arithmetic gives.
#ifndef QUORVANE_CORRECT_MPFR_NUMBERS_H
#define QUORVANE_CORRECT_MPFR_NUMBERS_H

#include <gmp.h>
#include <mpfr.h>

#include "gmp_memory.h"

#include <cstddef>
#include <limits>
#include <vector>

namespace quorvane {
namespace correct {

// MPFR, with every variable owned by an object that clears it: a check for
// an interrupt may throw, and the stack unwinds through here.

class mp_numbers {
public:
  mp_numbers() = default;
  explicit mp_numbers(std::size_t count, mpfr_prec_t precision) {
    items_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      add(precision);
    }
  }
  ~mp_numbers() {
    for (__mpfr_struct &item : items_) {
      mpfr_clear(&item);
    }
  }
  void reserve(std::size_t count) { items_.reserve(count); }
  void add(mpfr_prec_t precision) {
    items_.emplace_back();
    mpfr_init2(&items_.back(), precision);
  }
  mpfr_ptr operator[](std::size_t k) { return &items_[k]; }
  std::size_t size() const { return items_.size(); }
  mp_numbers(const mp_numbers &) = delete;
  mp_numbers &operator=(const mp_numbers &) = delete;

private:
  std::vector<__mpfr_struct> items_;
};

class mp_integers {
public:
  explicit mp_integers(std::size_t count) {
    items_.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      items_.emplace_back();
      mpz_init(&items_.back());
    }
  }
  ~mp_integers() {
    for (__mpz_struct &item : items_) {
      mpz_clear(&item);
    }
  }
  mpz_ptr operator[](std::size_t k) { return &items_[k]; }
  mp_integers(const mp_integers &) = delete;
  mp_integers &operator=(const mp_integers &) = delete;

private:
  std::vector<__mpz_struct> items_;
};

// Pascal's triangle in GMP's integers, row after row, in place:
// visit(r, row) for r = 1..last_row sees row r - 1, C(r - 1, j) at row[j]
// for j < r.
template <class Visit> void pascal_rows(int last_row, Visit visit) {
  mp_integers row(static_cast<std::size_t>(last_row) + 1);
  mpz_set_ui(row[0], 1);
  for (int r = 1; r <= last_row; ++r) {
    if (r >= 2) { // row r - 1 from row r - 2, right to left
      for (int c = r - 1; c >= 1; --c) {
        mpz_add(row[c], row[c], row[c - 1]);
      }
    }
    visit(r, row);
  }
}

// The widest exponent range while it lives, the caller's after: MPFR keeps
// the range in global state, which other code in the process (another R
// package) may rely on.  Every computation in MPFR holds one, and with it
// GMP's allocations guarded (gmp_memory.h) for as long.
class widest_exponent_range {
public:
  widest_exponent_range() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  ~widest_exponent_range() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  widest_exponent_range(const widest_exponent_range &) = delete;
  widest_exponent_range &operator=(const widest_exponent_range &) = delete;

private:
  gmp_memory::guard memory_; // first in, last out
  mpfr_exp_t emin_, emax_;
};

// v rounded to a double as IEEE arithmetic rounds, to nearest, ties to
// even (an exact zero to +0): subnormals on a grid of 2^-1074, tiny values to a zero of their
// sign, and values at or above 2^1024 - 2^970 in magnitude to infinities.
// MPFR's exponent range is unbounded here, so the double range is applied
// by hand.
inline double to_double(mpfr_srcptr v) {
  const double inf = std::numeric_limits<double>::infinity();
  if (mpfr_zero_p(v)) {
    return 0.0; // an exact zero is +0, whatever sign MPFR's sums gave it
  }
  const mpfr_exp_t e = mpfr_get_exp(v); // 2^(e - 1) <= |v| < 2^e
  if (e > 1024) {
    return mpfr_signbit(v) ? -inf : inf;
  }
  mp_numbers scratch(2, 64);
  if (e <= -1021) {
    // Below 2^-1021 the doubles are the integer multiples of 2^-1074: the
    // nearest integer to v 2^1074, ties to even, has at most 53 bits, and
    // its product with 2^-1074 is a double exactly.
    mpfr_set_prec(scratch[0], mpfr_get_prec(v));
    mpfr_mul_2si(scratch[0], v, 1074, MPFR_RNDN); // exact: only the exponent moves
    mpfr_rint(scratch[1], scratch[0], MPFR_RNDN);
    return mpfr_get_d(scratch[1], MPFR_RNDN) * 0x1p-1074;
  }
  mpfr_set_prec(scratch[0], 53);
  mpfr_set(scratch[0], v, MPFR_RNDN);
  if (mpfr_get_exp(scratch[0]) > 1024) { // rounded up to 2^1024
    return mpfr_signbit(scratch[0]) ? -inf : inf;
  }
  return mpfr_get_d(scratch[0], MPFR_RNDN); // exact
}

} // namespace correct
} // namespace quorvane

#endif
