// sigmoid on arbitrary series, baselines and amplitudes (NaN and infinities
// included): output written in full and nowhere else, input unchanged, the
// same result in place, the literal search's curve bit for bit, and for
// ordinary parameters (baseline and amplitude in [0.001, 1000]) a logistic
// curve:
// with lag >= 0, amplitude / (lag * e + 1) lies in (0, amplitude] and grows
// with the index, so every value lies in [baseline, baseline + amplitude] and
// the curve never falls.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ardolin/ardolin.h"
#include "fit_checks.hpp"
#include "harness.hpp"
#include "oracle.hpp"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  // Mostly short series; now and then a long one (past the length up to which the fit keeps every
  // exponential).
  int n = in.in_range(-2, 64);
  if (n == 64 && in.flag()) {
    n = in.in_range(65, 4200);
  }
  const bool ordinary = in.flag();
  const double baseline = ordinary ? in.ordinary(1e-3, 1.0) : in.value();
  const double amplitude = ordinary ? in.ordinary(1e-3, 1.0) : in.value();
  const bool in_place = in.flag();
  const auto series = in.series(static_cast<std::size_t>(n > 0 ? n : 0));
  const auto copy = series;
  Guarded out(series.size());

  check(sigmoid(&n, series.data(), &baseline, &amplitude, out.data()) == out.data(),
        "sigmoid returns out");
  check_same(series, copy, "sigmoid leaves its input alone");
  if (n <= 0) {
    out.check_untouched("sigmoid writes nothing for n <= 0");
    return 0;
  }
  out.check_written("sigmoid writes n elements and no more");
  const auto curve = out.values();
  check_matches(curve, oracle::sigmoid(series, baseline, amplitude),
                "sigmoid equals the literal search");
  check_levels(
      curve,
      [&](const auto &k, double *o) { k.logistic(n, series.data(), baseline, amplitude, o); },
      "sigmoid: every instruction-set level gives the same curve");
  if (in_place) {
    Guarded both(series.size());
    std::copy(series.begin(), series.end(), both.data());
    check(sigmoid(&n, both.data(), &baseline, &amplitude, both.data()) == both.data(),
          "sigmoid in place returns out");
    both.check_guards("sigmoid in place writes n elements and no more");
    check_matches(both.values(), curve, "sigmoid in place equals separate arrays");
  }
  // Ordinary: every lag, amplitude x rate and lag x e finite.
  if (baseline >= 1e-3 && baseline <= 1e3 && amplitude >= 1e-3 && amplitude <= 1e3) {
    const double top = baseline + amplitude;
    const double slack = 1e-15 * top;
    for (std::size_t i = 0; i < curve.size(); ++i) {
      check(curve[i] >= baseline && curve[i] <= top,
            "sigmoid curve within [baseline, baseline + amplitude]", i);
      if (i > 0) {
        check(curve[i] >= curve[i - 1] - slack, "sigmoid curve never falls", i);
      }
    }
  }
  return 0;
}
