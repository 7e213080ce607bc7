// Argument checks shared by the batch layer's entry points.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"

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

// Savitzky-Golay weights for a series of n values: an odd count from 1 to
// 2n - 1, every value finite.
inline bool bad_coefficients(const double *c, int count, int n) {
  if (c == nullptr || count < 1 || count % 2 == 0 || count > 2 * static_cast<std::int64_t>(n) - 1) {
    return true;
  }
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(c[i])) return true;
  }
  return false;
}

// Parameters of the fits, in the order the entry points take them.
inline int check_gauss(double width_scale, double offset) {
  if (!std::isfinite(width_scale) || !(width_scale > 0)) return ARDOLIN_BATCH_BAD_WIDTH_SCALE;
  if (!std::isfinite(offset)) return ARDOLIN_BATCH_BAD_OFFSET;
  return ARDOLIN_BATCH_OK;
}

inline int check_sigmoid(double baseline, double amplitude) {
  if (!std::isfinite(baseline) || baseline == 0) return ARDOLIN_BATCH_BAD_BASELINE;
  if (!std::isfinite(amplitude)) return ARDOLIN_BATCH_BAD_AMPLITUDE;
  return ARDOLIN_BATCH_OK;
}

}  // namespace ardolin::batch
