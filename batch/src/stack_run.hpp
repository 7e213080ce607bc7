// One series at a time over a stack: the copy for the call (with the host's
// gaps turned into the core's), the minimum-observation rule, the core
// operation, and the core's gaps turned back into the host's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "pool.hpp"

namespace ardolin::batch {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Items per chunk for operations that cost about a nanosecond per value.
inline std::int64_t filter_grain(int n) { return std::max<std::int64_t>(1, 8192 / n); }

// A series' worth of scratch: on the stack for the usual lengths.
class SeriesBuffer {
 public:
  explicit SeriesBuffer(int n) {
    if (n > kLocal) {
      heap_.resize(static_cast<std::size_t>(n));
      data_ = heap_.data();
    }
  }
  SeriesBuffer(const SeriesBuffer &) = delete;
  SeriesBuffer &operator=(const SeriesBuffer &) = delete;
  double *data() { return data_; }

 private:
  static constexpr int kLocal = 512;
  double local_[kLocal];
  std::vector<double> heap_;
  double *data_ = local_;
};

// Copies n values of s into buf, a NaN as the gap marker when gaps is
// ARDOLIN_GAPS_NAN.
inline void copy_series(const double *s, int n, int gaps, double *buf) {
  if (gaps == ARDOLIN_GAPS_NAN) {
    for (int i = 0; i < n; ++i) buf[i] = s[i] != s[i] ? ARDOLIN_GAP : s[i];
  } else {
    std::memcpy(buf, s, static_cast<std::size_t>(n) * sizeof(double));
  }
}

// How many of the n values are greater than 0 (the observations a fit's
// cost counts).
inline int count_valid(const double *buf, int n) {
  int valid = 0;
  for (int i = 0; i < n; ++i) valid += buf[i] > 0 ? 1 : 0;
  return valid;
}

// The core's gap markers in out as the host's gaps.
inline void give_series(double *out, int n, int gaps) {
  if (gaps != ARDOLIN_GAPS_NAN) return;
  // A select, not a branch: gaps fall where the data puts them, and a
  // branch on them is mispredicted at every one.
  for (int i = 0; i < n; ++i) out[i] = out[i] == ARDOLIN_GAP ? kNaN : out[i];
}

// A gap in every element, in the host's notation.
inline void gap_series(double *out, int n, int gaps) {
  const double gap = gaps == ARDOLIN_GAPS_NAN ? kNaN : ARDOLIN_GAP;
  for (int i = 0; i < n; ++i) out[i] = gap;
}

// Runs core(series, out) for every pixel of a checked stack: series is the
// pixel's copy for the call where its gaps are converted or counted, and the
// caller's own series otherwise (every core operation allows out to overlap
// it). A series with fewer than min_valid values > 0 gets a gap in every
// element instead.
template <class Core>
int over_stack(std::int64_t pixels, int n, const double *in, double *out, int gaps, int min_valid,
               int threads, std::int64_t grain, const Core &core) noexcept {
  const auto len = static_cast<std::int64_t>(n);
  auto body = [&](std::int64_t begin, std::int64_t end) -> int {
    SeriesBuffer scratch(n);
    double *series = scratch.data();
    for (std::int64_t p = begin; p < end; ++p) {
      double *o = out + p * len;
      if (gaps != ARDOLIN_GAPS_NAN && min_valid <= 0) {
        // Nothing to convert or count: the core reads the caller's series
        // itself (it allows out to overlap it).
        core(in + p * len, o);
        continue;
      }
      copy_series(in + p * len, n, gaps, series);
      // The count is only needed (and only paid for) when a fit asks for it.
      if (min_valid > 0 && count_valid(series, n) < min_valid) {
        gap_series(o, n, gaps);
        continue;
      }
      core(series, o);
      give_series(o, n, gaps);
    }
    return ARDOLIN_BATCH_OK;
  };
  return for_each_chunk(pixels, threads, grain, body);
}

}  // namespace ardolin::batch
