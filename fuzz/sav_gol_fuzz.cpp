// SavGol on arbitrary series, coefficient counts and coefficients: output
// written in full and nowhere else, series and coefficients unchanged, all gap
// markers whenever no window can be laid out (K even or below 1, no valid
// element, h above the number of valid elements), and otherwise the literal
// result bit for bit, which is either all gap markers or every element
// computed; the same at every vector width and into an output overlapping
// the series.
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
  // Mostly counts around what the series can carry, sometimes larger ones.
  const int k = in.flag() ? in.in_range(-3, 2 * n + 5) : in.in_range(-3, 1025);
  std::vector<double> coefficients(static_cast<std::size_t>(k > 0 ? k : 0));
  for (double &c : coefficients) {
    c = in.value();
  }
  const int shift = in.in_range(-n, n);
  const auto series = in.series(static_cast<std::size_t>(n));
  const auto series_copy = series;
  const auto coefficients_copy = coefficients;
  Guarded out(series.size());

  check(SavGol(&n, series.data(), coefficients.data(), &k, out.data()) == out.data(),
        "SavGol returns out");
  check_same(series, series_copy, "SavGol leaves its series alone");
  check_same(coefficients, coefficients_copy, "SavGol leaves its coefficients alone");
  if (n == 0) {
    out.check_untouched("SavGol writes nothing for n = 0");
    return 0;
  }
  out.check_written("SavGol writes n elements and no more");
  std::vector<double> baseline(series.size());
  ardolin::filters::sav_gol(n, series.data(), coefficients.data(), k, baseline.data(),
                            ardolin::filters::Width::baseline);
  check_matches(baseline, out.values(), "SavGol gives the same bits at every vector width");
  check_overlap(series, shift, out.values(), "SavGol into an overlapping output",
                [&](const double *s, double *o) { SavGol(&n, s, coefficients.data(), &k, o); });

  std::size_t valid = 0;
  for (const double x : series) {
    valid += !(x <= 0.0) ? 1 : 0;
  }
  const bool no_window =
      k < 1 || k % 2 == 0 || valid == 0 || static_cast<std::size_t>(k / 2) > valid;
  if (no_window) {
    for (std::size_t i = 0; i < series.size(); ++i) {
      check(same(out[i], kGap), "SavGol gives all gap markers when no window fits", i);
    }
    return 0;
  }
  check_matches(out.values(), oracle::sav_gol(series, coefficients),
                "SavGol equals the literal windows");
  return 0;
}
