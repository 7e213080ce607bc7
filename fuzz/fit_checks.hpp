// Checks shared by the Gaussian fit harnesses. With ordinary parameters
// (finite observations, a width scale small enough that every width of the
// grid is below 1/sqrt(2 pi), a finite offset >= 0) the model's bell term is
// at most 1/divisor and equals it exactly at the centre, so the fitted curve
// peaks at exactly 1/d for a divisor d of the grid, at one of the candidate
// centres, is nowhere negative, and does not rise away from its peak.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "harness.hpp"
#include "oracle.hpp"

// The fits are compiled once per instruction-set level; the library runs the
// widest one the processor has. The harnesses run every supported level and
// require the same doubles from each.
#if __has_include("fitting/kernels.hpp")
#include "fitting/kernels.hpp"
#define ARDOLIN_FUZZ_LEVELS 1
#endif

namespace fuzzing {

// Every width of both grids stays below 1/sqrt(2 pi) ~ 0.3989 for these.
inline constexpr double kNarrowScale = 0.19;

inline bool ordinary_bell_fit(const std::vector<double> &series, double width_scale,
                              double offset) {
  for (const double x : series) {
    if (!std::isfinite(x)) {
      return false;
    }
  }
  return width_scale > 0.0 && width_scale <= kNarrowScale && offset >= 0.0 && offset <= 1e6;
}

inline void check_bell_curve(const std::vector<double> &series, const std::vector<double> &curve,
                             int candidates, const char *op) {
  const int n = static_cast<int>(series.size());
  const auto index = oracle::sort(series.data(), n);
  const int count = n < candidates ? n : candidates;
  double peak = curve[0];
  for (const double v : curve) {
    check(std::isfinite(v) && v >= 0.0, op, 0);
    peak = v > peak ? v : peak;
  }
  bool divisor_peak = false;
  for (int k = 0; k < 10; ++k) {
    divisor_peak = divisor_peak || same(peak, 1.0 / (1.0 + 0.5 * k));
  }
  check(divisor_peak, op);
  int centre = -1;
  for (int k = 0; k < count && centre < 0; ++k) {
    const int c = index[static_cast<std::size_t>(n - 1 - k)];
    if (same(curve[static_cast<std::size_t>(c)], peak)) {
      centre = c;
    }
  }
  check(centre >= 0, op);
  // pow is within an ulp or so, not exactly monotone: allow a few ulps.
  const double slack = 1e-15;
  for (int i = 0; i + 1 <= centre; ++i) {
    check(curve[i] <= curve[i + 1] * (1.0 + slack) + 1e-300, op, static_cast<std::size_t>(i));
  }
  for (int i = centre; i + 1 < n; ++i) {
    check(curve[i + 1] <= curve[i] * (1.0 + slack) + 1e-300, op, static_cast<std::size_t>(i));
  }
}

// call(kernels, out) runs one level's fit into out; each supported level
// must write n values, nothing around them, equal to curve bit for bit.
template <class Call>
void check_levels(const std::vector<double> &curve, Call call, const char *op) {
#ifdef ARDOLIN_FUZZ_LEVELS
  using ardolin::fitting::Level;
  for (const Level level : {Level::baseline, Level::avx2, Level::avx512}) {
    if (!ardolin::fitting::level_supported(level)) {
      continue;
    }
    Guarded g(curve.size());
    call(ardolin::fitting::kernels_for(level), g.data());
    g.check_written(op);
    check_matches(g.values(), curve, op);
  }
#else
  static_cast<void>(curve);
  static_cast<void>(call);
  static_cast<void>(op);
#endif
}

// One input of a Gaussian-fit harness. fit(n, series, reserved, scale,
// offset, out) is the exported fit, literal(series, scale, offset) the
// literal search, level(kernels, n, series, scale, offset, out) one kernel
// level's fit; centres is the fit's number of candidate centres and the
// literal search is compared up to literal_up_to values.
struct GaussianFit {
  const char *name;
  int centres;
  int literal_up_to;
};

template <class Fit, class Literal, class Level>
int fuzz_gaussian_fit(const std::uint8_t *data, std::size_t size, const GaussianFit &op, Fit fit,
                      Literal literal, Level level) {
  const std::string name = op.name;
  const auto says = [&name](const char *what) { return name + " " + what; };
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

  check(fit(&n, series.data(), nullptr, &width_scale, &offset, out.data()) == out.data(),
        says("returns out").c_str());
  check_same(series, copy, says("leaves its input alone").c_str());
  if (n <= 0) {
    out.check_untouched(says("writes nothing for n <= 0").c_str());
    return 0;
  }
  out.check_written(says("writes n elements and no more").c_str());
  const auto curve = out.values();
  if (n <= op.literal_up_to) {
    check_matches(curve, literal(series, width_scale, offset),
                  says("equals the literal search").c_str());
  }
  check_levels(
      curve, [&](const auto &k, double *o) { level(k, n, series.data(), width_scale, offset, o); },
      says("gives the same curve at every instruction-set level").c_str());
  if (in_place) {
    Guarded both(series.size());
    std::copy(series.begin(), series.end(), both.data());
    const int dummy = 0;
    check(fit(&n, both.data(), &dummy, &width_scale, &offset, both.data()) == both.data(),
          says("in place returns out").c_str());
    both.check_guards(says("in place writes n elements and no more").c_str());
    check_matches(both.values(), curve, says("in place equals separate arrays").c_str());
  }
  if (ordinary_bell_fit(series, width_scale, offset)) {
    check_bell_curve(series, curve, op.centres, says("curve is one of the model family").c_str());
  }
  return 0;
}

}  // namespace fuzzing
