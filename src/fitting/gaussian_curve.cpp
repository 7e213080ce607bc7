// Gaussian and asymmetric Gaussian model curves. Positions and widths are
// fractions of the series length: x = (i/n - centre/n) / width, with the two
// divisions by n done separately. The bell term is a power of the
// coefficient 1 / (width * sqrt(2 pi)), not an exponential, and the curve is
// rescaled so that bell + offset peaks at the largest bell term.
#include <cmath>

#include "fitting/fitting.hpp"
#include "fitting/grids.hpp"

namespace ardolin::fitting {

double *asym_gaussian_curve(int centre, double left_width, double right_width, double divisor,
                            double offset, int n, double *out) {
  if (n <= 0) {
    return out;
  }
  const auto length = static_cast<double>(n);
  const double centre_at = static_cast<double>(centre) / length;
  const double left_coef = 1.0 / (left_width * kSqrtTwoPi);
  const double right_coef = 1.0 / (right_width * kSqrtTwoPi);
  double max_bell = 0.0;
  double max_total = 0.0;
  for (int i = 0; i < n; ++i) {
    const bool left = i <= centre;
    const double width = left ? left_width : right_width;
    const double coef = left ? left_coef : right_coef;
    const double x = (static_cast<double>(i) / length - centre_at) / width;
    const double bell = std::pow(coef, (x * x) * -0.5) / divisor;
    if (bell > max_bell) {
      max_bell = bell;
    }
    const double total = bell + offset;
    out[i] = total;
    if (total > max_total) {
      max_total = total;
    }
  }
  for (int i = 0; i < n; ++i) {
    out[i] = (out[i] / max_total) * max_bell;
  }
  return out;
}

double *gaussian_curve(int centre, double width, double divisor, double offset, int n,
                       double *out) {
  return asym_gaussian_curve(centre, width, width, divisor, offset, n, out);
}

}  // namespace ardolin::fitting
