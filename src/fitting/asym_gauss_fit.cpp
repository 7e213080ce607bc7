// Straightforward asymmetric Gaussian fit: every (left width, candidate
// centre, divisor, right width) grid point is scored in that nesting; the
// first grid point is the best whatever its cost and only a strictly lower
// cost replaces it.
#include <algorithm>
#include <cstddef>

#include "fitting/fitting.hpp"
#include "fitting/grids.hpp"
#include "scratch.hpp"

namespace ardolin::fitting {

double *asym_gauss_fit_direct(int n, const double *series, double width_scale,
                              double offset, double *out) {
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
  const int centres_count = std::min(kAsymCentres, n);
  int centres[kAsymCentres] = {};
  candidate_centres(series, n, centres_count, index.data(), centres);
  const auto widths = width_grid<kAsymWidths>(width_scale, 5.0);
  const auto divisors = divisor_grid();

  int best_l = 0;
  int best_c = 0;
  int best_d = 0;
  int best_r = 0;
  double best = 0.0;
  bool first = true;
  for (int kl = 0; kl < kAsymWidths; ++kl) {
    for (int kc = 0; kc < centres_count; ++kc) {
      for (int kd = 0; kd < kDivisors; ++kd) {
        for (int kr = 0; kr < kAsymWidths; ++kr) {
          asym_gaussian_curve(centres[kc], widths[kl], widths[kr], divisors[kd],
                              offset, n, curve.data());
          const double c = cost(series, curve.data(), n);
          if (first || c < best) {
            first = false;
            best = c;
            best_l = kl;
            best_c = kc;
            best_d = kd;
            best_r = kr;
          }
        }
      }
    }
  }
  asym_gaussian_curve(centres[best_c], widths[best_l], widths[best_r],
                      divisors[best_d], offset, n, curve.data());
  std::copy_n(curve.data(), size, out);
  return out;
}

}  // namespace ardolin::fitting
