// Straightforward Gaussian fit: every (width, candidate centre, divisor)
// grid point is scored in that nesting; the first grid point is the best
// whatever its cost and only a strictly lower cost replaces it.
#include <algorithm>
#include <cstddef>

#include "fitting/fitting.hpp"
#include "fitting/grids.hpp"
#include "scratch.hpp"

namespace ardolin::fitting {

double *gauss_fit_direct(int n, const double *series, double width_scale, double offset,
                         double *out) {
  if (n <= 0) {
    return out;
  }
  const auto size = static_cast<std::size_t>(n);
  Scratch<int> index(size);
  Scratch<double> curve(size);
  if (!index.ok() || !curve.ok()) {
    fill_gap(out, size);
    return out;
  }
  const int centres_count = std::min(kGaussCentres, n);
  int centres[kGaussCentres] = {};
  candidate_centres(series, n, centres_count, index.data(), centres);
  const auto widths = width_grid<kGaussWidths>(width_scale, 10.0);
  const auto divisors = divisor_grid();

  const auto grid = gauss_grid(centres_count);
  BestPoint best;
  for (int kw = 0; kw < kGaussWidths; ++kw) {
    for (int kc = 0; kc < centres_count; ++kc) {
      for (int kd = 0; kd < kDivisors; ++kd) {
        gaussian_curve(centres[kc], widths[kw], divisors[kd], offset, n, curve.data());
        best.offer(grid.encode({kw, kc, kd}), cost(series, curve.data(), n));
      }
    }
  }
  const auto k = grid.decode(best.index());
  gaussian_curve(centres[k[kGaussCentreAxis]], widths[k[kGaussWidthAxis]],
                 divisors[k[kGaussDivisorAxis]], offset, n, curve.data());
  std::copy_n(curve.data(), size, out);
  return out;
}

}  // namespace ardolin::fitting
