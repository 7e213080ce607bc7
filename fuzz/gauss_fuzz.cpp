// gauss on arbitrary series, width scales and offsets (NaN and infinities
// included): output written in full and nowhere else, input unchanged, the
// same result in place, the literal grid search's curve bit for bit, and for
// ordinary parameters a bell of the model family peaking at a candidate
// centre (fit_checks.hpp).
#include <cstddef>
#include <cstdint>

#include "ardolin/ardolin.h"
#include "fit_checks.hpp"
#include "harness.hpp"
#include "oracle.hpp"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  // Mostly short series; now and then a long one (the lengths of daily series).
  int n = in.in_range(-2, 64);
  if (n == 64 && in.flag()) {
    n = in.in_range(65, 400);
  }
  const bool ordinary = in.flag();
  const double width_scale = ordinary ? in.ordinary(0.0, 0.25) : in.value();
  const double offset = ordinary ? in.ordinary(0.0, 0.5) : in.value();
  const bool in_place = in.flag();
  const auto series = in.series(static_cast<std::size_t>(n > 0 ? n : 0));
  const auto copy = series;
  Guarded out(series.size());

  check(gauss(&n, series.data(), nullptr, &width_scale, &offset, out.data()) == out.data(),
        "gauss returns out");
  check_same(series, copy, "gauss leaves its input alone");
  if (n <= 0) {
    out.check_untouched("gauss writes nothing for n <= 0");
    return 0;
  }
  out.check_written("gauss writes n elements and no more");
  const auto curve = out.values();
  check_matches(curve, oracle::gauss(series, width_scale, offset), "gauss equals the literal search");
  check_levels(
      curve, [&](const auto &k, double *o) { k.gauss(n, series.data(), width_scale, offset, o); },
      "gauss: every instruction-set level gives the same curve");
  if (in_place) {
    Guarded both(series.size());
    std::copy(series.begin(), series.end(), both.data());
    const int dummy = 0;
    check(gauss(&n, both.data(), &dummy, &width_scale, &offset, both.data()) == both.data(),
          "gauss in place returns out");
    both.check_guards("gauss in place writes n elements and no more");
    check_matches(both.values(), curve, "gauss in place equals separate arrays");
  }
  if (ordinary_bell_fit(series, width_scale, offset)) {
    check_bell_curve(series, curve, 8, "gauss curve is a bell of the model family");
  }
  return 0;
}
