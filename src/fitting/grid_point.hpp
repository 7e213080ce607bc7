// The best grid point of the asymmetric Gaussian fit, for the layers that
// need the fitted parameters and not only the curve. It is found by the
// same kernel, at the same instruction-set level, as the fit itself, so
//   asym_gaussian_curve(p.centre, p.left_width, p.right_width, p.divisor,
//                       offset, n, out)
// writes exactly what the fit writes for that series, width scale and
// offset. Internal to the tree: linked from the static library
// ardolin_fitting, never exported by the shared library.
#pragma once

#include <array>

namespace ardolin::fitting {

struct AsymGaussPoint {
  int centre = 0;  // position of the curve's peak in the series
  double left_width = 0.0;
  double right_width = 0.0;
  double divisor = 0.0;
  double cost = 0.0;  // the fit cost of the point's curve; NaN when no
                      // observation is > 0
  // Indices into the grids, by AsymAxis (grids.hpp): left width, candidate
  // centre (0 = the largest observation), divisor, right width.
  std::array<int, 4> grid{};
};

// The best grid point of series (n values) for the given width scale and
// offset, at the level the processor was given (kernels.hpp). Returns false,
// leaving *point as it was, when n <= 0 or scratch memory cannot be
// obtained (the fit then writes gap markers).
bool asym_gauss_best_point(int n, const double *series, double width_scale, double offset,
                           AsymGaussPoint *point);

}  // namespace ardolin::fitting
