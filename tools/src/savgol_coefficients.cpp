/*
 * Computes smoothing weights by solving the normal equations of a polynomial fit for its value at
 * the centre, then evaluating the solution at each offset. The window limits are checked before
 * anything is allocated or summed.
 */
#include "savgol_coefficients.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "stack.hpp"

namespace ardolin::cli {

std::vector<double> savgol_coefficients(int window, int order) {
  if (window < 1 || window % 2 == 0) {
    throw UserError("--window must be an odd number of at least 1, not " + std::to_string(window));
  }
  if (order < 0 || order >= window) {
    throw UserError("--order must be at least 0 and below the window (" +
                    std::to_string(window) + "), not " + std::to_string(order));
  }
  if (window > 1001) throw UserError("--window must be at most 1001");
  const int h = window / 2;
  const auto m = static_cast<std::size_t>(order) + 1;
  // Normal equations G a = e0 with G[j][k] = sum over offsets t of t^(j+k);
  // the smoothing weight of offset t is then sum_k a[k] t^k.
  std::vector<double> g(m * m, 0.0);
  const auto at = [&g, m](std::size_t r, std::size_t c) -> double & { return g[r * m + c]; };
  for (std::size_t j = 0; j < m; ++j) {
    for (std::size_t k = 0; k < m; ++k) {
      double s = 0.0;
      // pow(0, 0) is 1, so the centre point counts in G[0][0]. With window 5 and order 2 the rows
      // of G are 5 0 10, 0 10 0 and 10 0 34.
      for (int t = -h; t <= h; ++t) s += std::pow(static_cast<double>(t), static_cast<double>(j + k));
      at(j, k) = s;
    }
  }
  std::vector<double> a(m, 0.0);
  a[0] = 1.0;
  // Gaussian elimination with partial pivoting (G is symmetric positive
  // definite; the pivoting only guards rounding).
  for (std::size_t col = 0; col < m; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < m; ++r) {
      if (std::fabs(at(r, col)) > std::fabs(at(pivot, col))) pivot = r;
    }
    if (pivot != col) {
      for (std::size_t k = 0; k < m; ++k) std::swap(at(col, k), at(pivot, k));
      std::swap(a[col], a[pivot]);
    }
    const double d = at(col, col);
    for (std::size_t r = col + 1; r < m; ++r) {
      const double f = at(r, col) / d;
      for (std::size_t k = col; k < m; ++k) at(r, k) -= f * at(col, k);
      a[r] -= f * a[col];
    }
  }
  // Back substitution from the last row up. The test reads r before lowering it, so the unsigned
  // index stops after row 0.
  for (std::size_t r = m; r-- > 0;) {
    double s = a[r];
    for (std::size_t k = r + 1; k < m; ++k) s -= at(r, k) * a[k];
    a[r] = s / at(r, r);
  }
  const auto weight = [&a, m](int t) {
    double w = 0.0;
    for (std::size_t k = 0; k < m; ++k) w += a[k] * std::pow(static_cast<double>(t), static_cast<double>(k));
    return w;
  };
  // For window 5 and order 2 the weights at offsets -2 to 2 are -3, 12, 17, 12 and -3, each over
  // 35. The slots then hold 12, -3, 17, 12, -3 over 35.
  const auto uh = static_cast<std::size_t>(h);
  std::vector<double> slots(static_cast<std::size_t>(window));
  slots[uh] = weight(0);
  for (int i = 1; i <= h; ++i) {
    const auto ui = static_cast<std::size_t>(i);
    slots[ui - 1] = weight(-i);
    slots[uh + ui] = weight(i);
  }
  return slots;
}

}  // namespace ardolin::cli
