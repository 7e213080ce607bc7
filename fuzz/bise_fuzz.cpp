// bise on arbitrary series and windows: the output is written in full and
// nowhere else, the input is left alone, every output element is its own
// input element or the gap marker, a window of 1 or less returns the series,
// the result equals the literal walk bit for bit, at every vector width,
// and an output overlapping the series gives the same.
#include <cstddef>
#include <cstdint>

#include <vector>

#include "ardolin/ardolin.h"
#include "filters/filters.hpp"
#include "harness.hpp"
#include "oracle.hpp"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  const int n = in.in_range(0, 300);
  const int window = in.any_int();
  const int shift = in.in_range(-n, n);
  const auto series = in.series(static_cast<std::size_t>(n));
  const auto copy = series;
  Guarded out(series.size());

  check(bise(&n, series.data(), &window, out.data()) == out.data(), "bise returns out");
  check_same(series, copy, "bise leaves its input alone");
  if (n == 0) {
    out.check_untouched("bise writes nothing for n = 0");
    return 0;
  }
  out.check_written("bise writes n elements and no more");
  for (std::size_t i = 0; i < series.size(); ++i) {
    check(same(out[i], series[i]) || same(out[i], kGap),
          "bise output is its input element or the gap marker", i);
    if (window <= 1) {
      check(same(out[i], series[i]), "bise with window <= 1 returns the series", i);
    }
  }
  check_matches(out.values(), oracle::bise(series, window), "bise equals the literal walk");
  std::vector<double> baseline(series.size());
  ardolin::filters::bise(n, series.data(), window, baseline.data(),
                         ardolin::filters::Width::baseline);
  check_matches(baseline, out.values(), "bise gives the same bits at every vector width");
  check_overlap(series, shift, out.values(), "bise into an overlapping output",
                [&](const double *s, double *o) { bise(&n, s, &window, o); });
  return 0;
}
