// Phenology metrics of a refined season curve sampled daily.
#include "metrics.hpp"

#include <cmath>
#include <vector>

#include <ardolin/season.h>

#include "calendar.hpp"
#include "fit.hpp"

namespace ardolin::season {

namespace {

// How far beyond the window a crossing is still looked for.
inline constexpr int kReach = 91;

// The day at which the daily samples cross level, walking from the peak k
// in direction step (-1 or +1), linearly interpolated between the two days
// around the crossing; NaN when the samples end first.
double crossing(const std::vector<double> &f, int k, int step, double level) {
  for (int i = k; i + step >= 0 && i + step < static_cast<int>(f.size()); i += step) {
    const int j = i + step;
    if (f[j] < level) {
      return i + step * ((f[i] - level) / (f[i] - f[j]));
    }
  }
  return NAN;
}

// The area under the piecewise-linear daily samples from a to b (sample
// positions, a <= b).
double area(const std::vector<double> &f, double a, double b) {
  auto at = [&](double x) {
    const int i = static_cast<int>(std::floor(x));
    const double u = x - i;
    return u == 0.0 ? f[i] : f[i] + u * (f[i + 1] - f[i]);
  };
  const int ia = static_cast<int>(std::ceil(a));
  const int ib = static_cast<int>(std::floor(b));
  if (ia > ib) return 0.5 * (at(a) + at(b)) * (b - a);
  double sum = 0.5 * (at(a) + f[ia]) * (ia - a) + 0.5 * (f[ib] + at(b)) * (b - ib);
  for (int i = ia; i < ib; ++i) sum += 0.5 * (f[i] + f[i + 1]);
  return sum;
}

// The fitted parameters in days of the season's year: shift is the day of
// that year of relative day 0.
void write_parameters(int model, const Window &window, const double *p, double shift, double *out) {
  if (model == ARDOLIN_SEASON_ASYMGAUSS) {
    out[ARDOLIN_SEASON_P1] = p[0];
    out[ARDOLIN_SEASON_P2] = p[1];
    out[ARDOLIN_SEASON_P3] = inside(window, p[2]) + shift;
    out[ARDOLIN_SEASON_P4] = std::exp(p[3]);
    out[ARDOLIN_SEASON_P5] = std::exp(p[4]);
    out[ARDOLIN_SEASON_P6] = 0.0;
  } else {
    out[ARDOLIN_SEASON_P1] = p[0];
    out[ARDOLIN_SEASON_P2] = window.amplitude_max / (1.0 + std::exp(-p[1]));
    out[ARDOLIN_SEASON_P3] = inside(window, p[2]) + shift;
    out[ARDOLIN_SEASON_P4] = std::exp(p[3]);
    out[ARDOLIN_SEASON_P5] = inside(window, p[4]) + shift;
    out[ARDOLIN_SEASON_P6] = std::exp(p[5]);
  }
}

}  // namespace

int read_metrics(int model, const Window &window, double origin, const double *p, double threshold,
                 std::vector<double> &daily, double *out) {
  const long first = static_cast<long>(std::ceil(origin + window.lo));
  const long last = static_cast<long>(std::floor(origin + window.lo + window.span));
  const long begin = first - kReach;
  const int count = static_cast<int>(last + kReach - begin + 1);
  std::vector<double> &f = daily;
  f.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    f[i] = curve_value(model, window, p, static_cast<double>(begin + i) - origin);
  }
  // The peak within the window, the first of equal values.
  const int k0 = static_cast<int>(first - begin);
  const int k1 = static_cast<int>(last - begin);
  int k = k0;
  for (int i = k0 + 1; i <= k1; ++i) {
    if (f[i] > f[k]) k = i;
  }
  const long year = year_of_day(begin + k);
  out[ARDOLIN_SEASON_YEAR] = static_cast<double>(year);
  // Day of the season's year of sample position i.
  const double doy0 = static_cast<double>(begin - year_start(year) + 1);
  const double base = p[0];
  const double peak = f[k];
  const double amplitude = peak - base;
  if (k == k0 || k == k1) return ARDOLIN_SEASON_EDGE;
  if (!(amplitude > 0.0)) return ARDOLIN_SEASON_FLAT;
  const double sos = crossing(f, k, -1, base + threshold * amplitude);
  const double eos = crossing(f, k, +1, base + threshold * amplitude);
  const double up20 = crossing(f, k, -1, base + 0.2 * amplitude);
  const double up80 = crossing(f, k, -1, base + 0.8 * amplitude);
  const double down20 = crossing(f, k, +1, base + 0.2 * amplitude);
  const double down80 = crossing(f, k, +1, base + 0.8 * amplitude);
  if (!std::isfinite(sos + eos + up20 + up80 + down20 + down80)) {
    return ARDOLIN_SEASON_NO_CROSSING;
  }
  out[ARDOLIN_SEASON_SOS] = doy0 + sos;
  out[ARDOLIN_SEASON_EOS] = doy0 + eos;
  out[ARDOLIN_SEASON_POS] = doy0 + k;
  out[ARDOLIN_SEASON_PEAK] = peak;
  out[ARDOLIN_SEASON_BASE] = base;
  out[ARDOLIN_SEASON_AMPLITUDE] = amplitude;
  out[ARDOLIN_SEASON_LOS] = eos - sos;
  out[ARDOLIN_SEASON_RATE_UP] = (0.6 * amplitude) / (up80 - up20);
  out[ARDOLIN_SEASON_RATE_DOWN] = (-0.6 * amplitude) / (down20 - down80);
  const double integral = area(f, sos, eos);
  out[ARDOLIN_SEASON_INTEGRAL] = integral;
  out[ARDOLIN_SEASON_INTEGRAL_ABOVE_BASE] = integral - base * (eos - sos);
  write_parameters(model, window, p, origin - static_cast<double>(year_start(year)) + 1.0, out);
  return ARDOLIN_SEASON_FITTED;
}

}  // namespace ardolin::season
