// Constants and parameter grids of the fits.
#pragma once

#include <array>
#include <cmath>

namespace ardolin::fitting {

// sqrt(2 pi) as a double.
inline constexpr double kSqrtTwoPi = 2.5066282746310002;

inline constexpr int kGaussCentres = 8;
inline constexpr int kGaussWidths = 20;
inline constexpr int kAsymCentres = 5;
inline constexpr int kAsymWidths = 10;
inline constexpr int kDivisors = 10;
inline constexpr int kRates = 100;
inline constexpr int kLags = 8;
inline constexpr int kLogisticCandidates = kRates * kLags;
inline constexpr int kLogisticTried = 100;

// Widths (scale / steps) * k + 0.001 for k = 1 .. count.
template <int Count>
std::array<double, Count> width_grid(double width_scale, double steps) {
  std::array<double, Count> w{};
  for (int k = 0; k < Count; ++k) {
    w[k] = (width_scale / steps) * static_cast<double>(k + 1) + 0.001;
  }
  return w;
}

inline std::array<double, kDivisors> divisor_grid() {
  std::array<double, kDivisors> d{};
  for (int k = 0; k < kDivisors; ++k) {
    d[k] = 1.0 + 0.5 * static_cast<double>(k);
  }
  return d;
}

inline std::array<double, kRates> rate_grid() {
  std::array<double, kRates> r{};
  for (int m = 0; m < kRates; ++m) {
    r[m] = 0.01 * static_cast<double>(m) + 0.01;
  }
  return r;
}

// |amplitude / baseline - 1| times 10^j, j = 0 .. 7, in the fit's own steps.
inline std::array<double, kLags> lag_grid(double baseline, double amplitude) {
  const double q = amplitude / baseline;
  const double d = q - 1.0;
  const double base = d < 0.0 ? 1.0 - q : d;
  std::array<double, kLags> l{};
  for (int j = 0; j < kLags; ++j) {
    l[j] = base * std::pow(10.0, static_cast<double>(j));
  }
  return l;
}

}  // namespace ardolin::fitting
