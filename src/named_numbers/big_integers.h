// Exact integers handed to R as the package gmp's big integers (class
// "bigz"), written straight into the raw vector that holds them, with no R
// loop and no string in between.  gmp keeps a vector of big integers as raw
// bytes of native 32-bit ints: the number of elements, then each element as
// its length L in 32-bit words, its sign (-1, 0 or 1) and its L words of
// magnitude, most significant first (zero is L = 1, sign 0, one zero
// word).  This is the form in which bigz values are saved in R's files, so
// it stays as it is; the R side checks it once per session against
// gmp::as.bigz() and takes the slow road if it ever differs.
//
// The entries of a result are written as they come, into blocks of their
// own, and copied once into the raw vector when all are known: the memory
// at the peak is about twice the result's.
#ifndef QUORVANE_NAMED_NUMBERS_BIG_INTEGERS_H
#define QUORVANE_NAMED_NUMBERS_BIG_INTEGERS_H

#include "integer_tables.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quorvane {
namespace integers {

// The 32-bit words of v's magnitude (at least one).
inline std::size_t half_words(natural_view v) {
  if (v.used == 0) {
    return 1;
  }
  return 2 * static_cast<std::size_t>(v.used) - ((v.words[v.used - 1] >> 32) == 0 ? 1 : 0);
}

// Where v is written: its length, its sign, its words.
inline std::uint32_t *write_element(std::uint32_t *at, natural_view v, bool negative) {
  const std::size_t length = half_words(v);
  const std::int32_t head[2] = {static_cast<std::int32_t>(length), v.used == 0 ? 0 : negative ? -1 : 1};
  std::memcpy(at, head, sizeof head);
  at += 2;
  if (v.used == 0) {
    *at = 0;
    return at + 1;
  }
  for (std::size_t h = 0; h < length; ++h) { // the most significant word first
    const std::size_t from = length - 1 - h;
    at[h] = static_cast<std::uint32_t>(v.words[from / 2] >> (32 * (from % 2)));
  }
  return at + length;
}

// Elements written one after another into blocks, each element whole in
// one block, and found again by the order they were written in.
class element_store {
public:
  // Keeps v (negative or not); returns its number.
  std::size_t add(natural_view v, bool negative) {
    const std::size_t need = 2 + half_words(v);
    if (blocks_.empty() || free_ < need) {
      const std::size_t size = need > block_words ? need : block_words;
      blocks_.emplace_back(new std::uint32_t[size]);
      free_ = size;
      next_ = blocks_.back().get();
    }
    elements_.push_back(next_);
    std::uint32_t *end = write_element(next_, v, negative);
    free_ -= static_cast<std::size_t>(end - next_);
    next_ = end;
    bytes_ += 4 * need;
    return elements_.size() - 1;
  }

  // The bytes of element e (its head included).
  std::size_t bytes(std::size_t e) const { return 4 * (2 + static_cast<std::size_t>(elements_[e][0])); }
  const std::uint32_t *element(std::size_t e) const { return elements_[e]; }

private:
  static const std::size_t block_words = std::size_t(1) << 22; // 16 MB
  std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
  std::vector<const std::uint32_t *> elements_;
  std::uint32_t *next_ = nullptr;
  std::size_t free_ = 0;
  std::size_t bytes_ = 0;
};

} // namespace integers
} // namespace quorvane

#endif
