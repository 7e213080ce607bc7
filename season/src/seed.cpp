// The seed: the library's asymmetric Gaussian grid search, in days.
#include <cmath>
#include <limits>
#include <vector>

#include "fit.hpp"
#include "fitting/fitting.hpp"
#include "fitting/grid_point.hpp"

namespace ardolin::season {

namespace {

inline constexpr double kSqrtTwoPi = 2.5066282746310002;

// The grid model's side is pow(1 / (w sqrt(2 pi)), -x^2 / 2) with x the
// distance in series lengths over w: a Gaussian of standard deviation
// w / sqrt(ln(1 / (w sqrt(2 pi)))) series lengths while w sqrt(2 pi) < 1.
// A wider grid width rises away from the centre and says nothing of the
// side's width; a quarter of the window stands in for it.
double side_days(double width, int m, double period, double window_days) {
  const double log_coef = -std::log(width * kSqrtTwoPi);
  double sd = log_coef > 0.0 ? (width / std::sqrt(log_coef)) * m * period : window_days / 4.0;
  if (!(sd > period / 2.0)) sd = period / 2.0;
  if (sd > window_days) sd = window_days;
  return sd;
}

}  // namespace

bool seed_from_grid(int m, const double *values, const double *t, double lo, double hi,
                    double width_scale, GridScratch &scratch, Seed *seed) {
  double vmin = std::numeric_limits<double>::infinity();
  double vmax = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < m; ++i) {
    if (std::isfinite(values[i])) {
      vmin = std::fmin(vmin, values[i]);
      vmax = std::fmax(vmax, values[i]);
    }
  }
  const double range = vmax - vmin;
  if (!(range > 0.0) || m < 5) return false;
  // The grid's divisors set peak heights from 1 to 1 / 5.5 above a base of
  // 0: the values scaled to [0, 1] are what it is made for. Missing values
  // go in as the gap marker, which its cost skips.
  std::vector<double> &scaled = scratch.scaled;
  scaled.resize(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    scaled[i] = std::isfinite(values[i]) ? (values[i] - vmin) / range : -1.0;
  }
  fitting::AsymGaussPoint point;
  if (!fitting::asym_gauss_best_point(m, scaled.data(), width_scale, 0.0, &point)) {
    return false;
  }
  const double period = (t[m - 1] - t[0]) / (m - 1);
  const double window_days = hi - lo;
  seed->base = vmin;
  seed->range = range;
  seed->amplitude = range / point.divisor;
  seed->centre = t[point.centre];
  seed->left = side_days(point.left_width, m, period, window_days);
  seed->right = side_days(point.right_width, m, period, window_days);

  std::vector<double> &curve = scratch.curve;
  curve.resize(static_cast<size_t>(m));
  fitting::asym_gaussian_curve(point.centre, point.left_width, point.right_width, point.divisor,
                               0.0, m, curve.data());
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < m; ++i) {
    if (std::isfinite(values[i])) {
      const double d = values[i] - (vmin + range * curve[i]);
      sum += d * d;
      ++count;
    }
  }
  seed->grid_rmse = std::sqrt(sum / count);
  return true;
}

}  // namespace ardolin::season
