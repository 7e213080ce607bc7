// Argument checks shared by the batch layer's entry points: the shape of
// a stack and the gaps here, the parameters' values by the table.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "checks_table.hpp"

namespace ardolin::batch {

// Whether [a, a + count) and [b, b + count) share an element without being
// the same range: a partial overlap, which no operation accepts.
inline bool partly_overlap(const void *a, const void *b, std::int64_t count, std::size_t size) {
  if (a == b || count <= 0) return false;
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  const auto bytes = static_cast<std::uintptr_t>(count) * size;
  return x < y + bytes && y < x + bytes;
}

// A stack of pixels x n doubles in, as many out: the checks of BAD_SHAPE.
inline bool bad_stack(std::int64_t pixels, int n, const void *in, const void *out) {
  if (pixels < 0 || n < 1) return true;
  if (pixels == 0) return false;
  if (in == nullptr || out == nullptr) return true;
  // The whole stack must be addressable.
  if (pixels > std::numeric_limits<std::int64_t>::max() / 8 / n) return true;
  return partly_overlap(in, out, pixels * n, sizeof(double));
}

inline bool bad_gaps(int gaps) { return gaps != ARDOLIN_GAPS_MARKER && gaps != ARDOLIN_GAPS_NAN; }

// The table's verdict on the parameters a block holds for the row of a
// kind chosen by value: BAD_FILTER for a filter code that is no row, a
// parameter's status for a value outside its limits.
using table::check_choice;

}  // namespace ardolin::batch
