// Straightforward asymmetric Gaussian fit: every (left width, candidate
// centre, divisor, right width) grid point is scored in that nesting; the
// first grid point is the best whatever its cost and only a strictly lower
// cost replaces it.
#include <algorithm>
#include <array>
#include <cstddef>

#include "fitting/fitting.hpp"
#include "fitting/grid_point.hpp"
#include "fitting/grids.hpp"
#include "scratch.hpp"

namespace ardolin::fitting {

AsymGaussPoint asym_point(const std::array<int, 4> &grid, double cost, const int *centres,
                          const double *widths) {
  AsymGaussPoint p;
  p.centre = centres[grid[kAsymCentreAxis]];
  p.left_width = widths[grid[kAsymLeftAxis]];
  p.right_width = widths[grid[kAsymRightAxis]];
  p.divisor = divisor_grid()[static_cast<std::size_t>(grid[kAsymDivisorAxis])];
  p.cost = cost;
  p.grid = grid;
  return p;
}

bool asym_gauss_point_direct(int n, const double *series, double width_scale, double offset,
                             AsymGaussPoint *point) {
  if (n <= 0) {
    return false;
  }
  const auto size = static_cast<std::size_t>(n);
  Scratch<int> index(size);
  Scratch<double> curve(size);
  if (!index.ok() || !curve.ok()) {
    return false;
  }
  const int centres_count = std::min(kAsymCentres, n);
  int centres[kAsymCentres] = {};
  candidate_centres(series, n, centres_count, index.data(), centres);
  const auto widths = width_grid<kAsymWidths>(width_scale, 5.0);
  const auto divisors = divisor_grid();
  const auto grid = asym_grid(centres_count);

  BestPoint best;
  for (int kl = 0; kl < kAsymWidths; ++kl) {
    for (int kc = 0; kc < centres_count; ++kc) {
      for (int kd = 0; kd < kDivisors; ++kd) {
        for (int kr = 0; kr < kAsymWidths; ++kr) {
          asym_gaussian_curve(centres[kc], widths[kl], widths[kr], divisors[kd], offset, n,
                              curve.data());
          best.offer(grid.encode({kl, kc, kd, kr}), cost(series, curve.data(), n));
        }
      }
    }
  }
  *point = asym_point(grid.decode(best.index()), best.cost(), centres, widths.data());
  return true;
}

double *asym_gauss_fit_direct(int n, const double *series, double width_scale, double offset,
                              double *out) {
  if (n <= 0) {
    return out;
  }
  AsymGaussPoint p;
  if (!asym_gauss_point_direct(n, series, width_scale, offset, &p)) {
    fill_gap(out, static_cast<std::size_t>(n));
    return out;
  }
  // out may be the series: it is written only now that scoring is done.
  return asym_gaussian_curve(p.centre, p.left_width, p.right_width, p.divisor, offset, n, out);
}

}  // namespace ardolin::fitting
