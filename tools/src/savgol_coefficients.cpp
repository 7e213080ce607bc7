#include "savgol_coefficients.hpp"

#include <cmath>
#include <string>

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
  const int m = order + 1;
  // Normal equations G a = e0 with G[j][k] = sum over offsets t of t^(j+k);
  // the smoothing weight of offset t is then sum_k a[k] t^k.
  std::vector<double> g(static_cast<std::size_t>(m * m), 0.0);
  for (int j = 0; j < m; ++j) {
    for (int k = 0; k < m; ++k) {
      double s = 0.0;
      for (int t = -h; t <= h; ++t) s += std::pow(static_cast<double>(t), j + k);
      g[static_cast<std::size_t>(j * m + k)] = s;
    }
  }
  std::vector<double> a(static_cast<std::size_t>(m), 0.0);
  a[0] = 1.0;
  // Gaussian elimination with partial pivoting (G is symmetric positive
  // definite, the pivoting only guards rounding).
  for (int col = 0; col < m; ++col) {
    int pivot = col;
    for (int r = col + 1; r < m; ++r) {
      if (std::fabs(g[static_cast<std::size_t>(r * m + col)]) >
          std::fabs(g[static_cast<std::size_t>(pivot * m + col)])) {
        pivot = r;
      }
    }
    if (pivot != col) {
      for (int k = 0; k < m; ++k) {
        std::swap(g[static_cast<std::size_t>(col * m + k)], g[static_cast<std::size_t>(pivot * m + k)]);
      }
      std::swap(a[static_cast<std::size_t>(col)], a[static_cast<std::size_t>(pivot)]);
    }
    const double d = g[static_cast<std::size_t>(col * m + col)];
    for (int r = col + 1; r < m; ++r) {
      const double f = g[static_cast<std::size_t>(r * m + col)] / d;
      for (int k = col; k < m; ++k) {
        g[static_cast<std::size_t>(r * m + k)] -= f * g[static_cast<std::size_t>(col * m + k)];
      }
      a[static_cast<std::size_t>(r)] -= f * a[static_cast<std::size_t>(col)];
    }
  }
  for (int r = m - 1; r >= 0; --r) {
    double s = a[static_cast<std::size_t>(r)];
    for (int k = r + 1; k < m; ++k) {
      s -= g[static_cast<std::size_t>(r * m + k)] * a[static_cast<std::size_t>(k)];
    }
    a[static_cast<std::size_t>(r)] = s / g[static_cast<std::size_t>(r * m + r)];
  }
  const auto weight = [&](int t) {
    double w = 0.0;
    for (int k = 0; k < m; ++k) w += a[static_cast<std::size_t>(k)] * std::pow(static_cast<double>(t), k);
    return w;
  };
  std::vector<double> slots(static_cast<std::size_t>(window));
  slots[static_cast<std::size_t>(h)] = weight(0);
  for (int i = 1; i <= h; ++i) {
    slots[static_cast<std::size_t>(i - 1)] = weight(-i);
    slots[static_cast<std::size_t>(h + i)] = weight(i);
  }
  return slots;
}

}  // namespace ardolin::cli
