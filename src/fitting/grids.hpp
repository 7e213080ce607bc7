// Constants and parameter grids of the fits.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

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

// ---------------------------------------------------------------------------
// The grid-search frame shared by the straightforward fits, the fast kernels
// and the tests.
//
// A grid of nested loops, outermost first, numbers its points in the order
// the loops meet them: the flat index of (k0, k1, ..., kD-1) is
// ((k0 * e1 + k1) * e2 + k2) ... with e the loop extents. The fits'
// grids: Gaussian (width, centre, divisor), asymmetric Gaussian (left
// width, centre, divisor, right width), logistic candidate number (lag,
// rate), which is 100 * lag index + rate index.
template <std::size_t D>
struct GridCodec {
  std::array<int, D> extent;

  [[nodiscard]] constexpr int size() const {
    int s = 1;
    for (const int e : extent) {
      s *= e;
    }
    return s;
  }
  [[nodiscard]] constexpr int encode(const std::array<int, D> &k) const {
    int flat = 0;
    for (std::size_t d = 0; d < D; ++d) {
      flat = flat * extent[d] + k[d];
    }
    return flat;
  }
  [[nodiscard]] constexpr std::array<int, D> decode(int flat) const {
    std::array<int, D> k{};
    for (std::size_t d = D; d-- > 0;) {
      k[d] = flat % extent[d];
      flat /= extent[d];
    }
    return k;
  }
};

// Index positions of the fits' grids.
enum GaussAxis { kGaussWidthAxis, kGaussCentreAxis, kGaussDivisorAxis };
enum AsymAxis { kAsymLeftAxis, kAsymCentreAxis, kAsymDivisorAxis, kAsymRightAxis };
enum LogisticAxis { kLogisticLagAxis, kLogisticRateAxis };

// centres: how many candidate centres the series gives (fewer than the
// fit's count only for series that short).
constexpr GridCodec<3> gauss_grid(int centres) { return {{kGaussWidths, centres, kDivisors}}; }
constexpr GridCodec<4> asym_grid(int centres) {
  return {{kAsymWidths, centres, kDivisors, kAsymWidths}};
}
inline constexpr GridCodec<2> kLogisticGrid = {{kLags, kRates}};

// The best grid point of a search that offers its points in grid order:
// the first point offered is the best whatever its cost, NaN included, and
// a later point replaces it only when its cost is strictly lower. So among
// equal costs the first wins, and a NaN never wins but as the first.
class BestPoint {
 public:
  void offer(int index, double cost) {
    if (index_ < 0 || cost < cost_) {
      index_ = index;
      cost_ = cost;
    }
  }
  [[nodiscard]] int index() const { return index_; }
  [[nodiscard]] double cost() const { return cost_; }

 private:
  int index_ = -1;
  double cost_ = 0.0;
};

// The best of costs[0 .. count - 1], offered in index order.
inline BestPoint best_of(const double *costs, int count) {
  BestPoint best;
  for (int k = 0; k < count; ++k) {
    best.offer(k, costs[k]);
  }
  return best;
}

}  // namespace ardolin::fitting
