// runAVG on arbitrary series and windows: output written in full and nowhere
// else, input unchanged, invalid and NaN elements give the gap marker, every
// average lies within the range of the valid inputs, the gap marker for a
// valid element appears exactly when fewer than H valid elements of the
// tripled series lie on one side of it (never when H <= V, the number of valid
// elements), and the result equals the literal walk bit for bit, at every
// vector width and into an output overlapping the series.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <vector>

#include "ardolin/ardolin.h"
#include "filters/filters.hpp"
#include "harness.hpp"
#include "oracle.hpp"

using namespace fuzzing;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const int n = in.in_range(0, 300);
  const int window = in.any_int();
  const int shift = in.in_range(-n, n);
  const auto series = in.series(static_cast<std::size_t>(n));
  const auto copy = series;
  Guarded out(series.size());

  check(runAVG(&n, series.data(), &window, out.data()) == out.data(), "runAVG returns out");
  check_same(series, copy, "runAVG leaves its input alone");
  if (n == 0) {
    out.check_untouched("runAVG writes nothing for n = 0");
    return 0;
  }
  out.check_written("runAVG writes n elements and no more");
  std::vector<double> baseline(series.size());
  ardolin::filters::run_avg(n, series.data(), window, baseline.data(),
                            ardolin::filters::Width::baseline);
  check_matches(baseline, out.values(), "runAVG gives the same bits at every vector width");
  check_overlap(series, shift, out.values(), "runAVG into an overlapping output",
                [&](const double *s, double *o) { runAVG(&n, s, &window, o); });

  // The valid inputs (>= 0) and their range.
  std::int64_t valid = 0;
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0.0;
  for (const double x : series) {
    if (x >= 0.0) {
      ++valid;
      lo = x < lo ? x : lo;
      hi = x > hi ? x : hi;
    }
  }
  const std::int64_t w = window < 0 ? 0 : window;
  const std::int64_t width = w % 2 == 1 ? w : w + 1;
  const std::int64_t half = (width - 1) / 2;
  // Rounding of a sum of W terms and one division, relative to the range.
  const double slack = static_cast<double>(width + 2) * std::numeric_limits<double>::epsilon();
  const bool may_overflow = hi > std::numeric_limits<double>::max() / static_cast<double>(width);
  std::int64_t before = 0;  // valid elements before i
  for (std::size_t i = 0; i < series.size(); ++i) {
    const double x = series[i];
    // The element's index in the list of valid elements of the tripled
    // series, and whether H of them lie on either side.
    const std::int64_t k = valid + before;
    const bool enough = k - half >= 0 && k + half < 3 * valid;
    if (x >= 0.0) {
      ++before;
      check(enough || half > valid, "runAVG: H <= V always fills the window", i);
    }
    if (!(x >= 0.0)) {
      check(same(out[i], kGap), "runAVG gives the gap marker for invalid and NaN elements", i);
      continue;
    }
    if (same(out[i], kGap)) {
      check(!enough, "runAVG gap marker for a valid element only when the window cannot be filled",
            i);
      continue;
    }
    check(enough, "runAVG averages only when the window can be filled", i);
    check(out[i] >= lo * (1.0 - slack), "runAVG average below the smallest valid input", i);
    if (!may_overflow) {
      check(out[i] <= hi * (1.0 + slack), "runAVG average above the largest valid input", i);
    }
    if (width == 1) {
      check(out[i] == x, "runAVG with a window of 1 returns each valid element", i);
    }
  }
  check_matches(out.values(), oracle::run_avg(series, static_cast<int>(w)),
                "runAVG equals the literal walk");
  return 0;
}
