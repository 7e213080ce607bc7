// Upper-envelope filter. One walk over the tripled series: every rise is
// kept, every drop is followed by a look-ahead for a recovery. Only the walk's
// results for the middle repetition are kept; they go straight into out.
#include <cstddef>
#include <cstdint>

#include "filters/filters.hpp"
#include "filters/tripled.hpp"
#include "scratch.hpp"

namespace ardolin::filters {

double *bise(int n_in, const double *series, int window, double *out) {
  if (n_in <= 0) {
    return out;
  }
  const auto n = static_cast<std::size_t>(n_in);
  const std::size_t len = 3 * n;
  Scratch<double> tripled(len);
  if (!tripled.ok()) {
    fill_gap(out, n);
    return out;
  }
  const double *t = tripled.data();
  write_tripled(series, n, tripled.data());

  // Writes the walk's result for tripled position p when p lies in the
  // middle repetition; the outer thirds only steer the walk.
  const auto put = [&](std::size_t p, double v) {
    if (p >= n && p < 2 * n) {
      out[p - n] = v;
    }
  };

  const auto w = static_cast<std::int64_t>(window);
  const auto last = static_cast<std::int64_t>(len) - 1;
  std::size_t c = 1;  // position 0 is never a drop and never in the middle
  while (c < len) {
    const double e = t[c];
    const double f = t[c - 1];
    if (e >= f) {
      put(c, e);
      ++c;
      continue;
    }
    // c is a drop. The look-ahead covers c + 1 .. end - 1; the last element
    // of the tripled series is never a candidate.
    const auto ci = static_cast<std::int64_t>(c);
    const std::int64_t end = ci + w < static_cast<std::int64_t>(len) ? ci + w : last;
    if (ci + 1 >= end) {
      put(c, e);
      ++c;
      continue;
    }
    const double threshold = e + 0.2 * (f - e);
    double best = 0.0;
    std::size_t offset = 0;
    const auto stop = static_cast<std::size_t>(end);
    for (std::size_t i = c + 1; i < stop; ++i) {
      const double v = t[i];
      if (v > threshold && v > best) {
        best = v;
        offset = i - c;
      }
      if (best >= f) {
        break;
      }
    }
    if (offset == 0) {  // no candidate above both the threshold and 0
      put(c, e);
      ++c;
      continue;
    }
    // Replace the drop and everything before the recovery, keep the recovery.
    const std::size_t lo = c < n ? n : c;
    const std::size_t hi = c + offset < 2 * n ? c + offset : 2 * n;
    for (std::size_t p = lo; p < hi; ++p) {
      out[p - n] = kGap;
    }
    put(c + offset, best);
    c += offset + 1;
  }
  return out;
}

}  // namespace ardolin::filters
