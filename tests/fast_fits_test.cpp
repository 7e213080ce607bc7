// The fast fits against the literal grid search of reference/fits.hpp, bit
// for bit, at every kernel level this processor supports: many seeded series
// of every kind, crossed with every class of width scale, offset, baseline
// and amplitude, including those that send the kernels to their fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "fitting/fitting.hpp"
#include "fitting/grid_point.hpp"
#include "fitting/grids.hpp"
#include "fitting/kernels.hpp"
#include "reference/fits.hpp"
#include "support.hpp"

namespace {

namespace fit = ardolin::fitting;
using testing_support::kNaN;
using testing_support::same_bits;

constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<fit::Level> supported_levels() {
  std::vector<fit::Level> levels;
  for (auto level : {fit::Level::baseline, fit::Level::avx2, fit::Level::avx512}) {
    if (fit::level_supported(level)) levels.push_back(level);
  }
  return levels;
}

// One series of a named kind, drawn from rng.
std::vector<double> make_series(const std::string &kind, std::size_t n,
                                std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> s(n);
  const double phase = u(rng) * 6.283185307179586;
  const auto season = [&](std::size_t i) {
    return 0.45 + 0.3 * std::sin(6.283185307179586 * static_cast<double>(i) /
                                     static_cast<double>(n) + phase);
  };
  if (kind == "noisy") return testing_support::random_series(rng, n);
  if (kind == "nan") return testing_support::random_series(rng, n, true);
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<double>(i);
    if (kind == "clean") s[i] = season(i);
    else if (kind == "gaps") s[i] = u(rng) < 0.4 ? -1.0 : season(i);
    else if (kind == "zeros") s[i] = u(rng) < 0.5 ? 0.0 : season(i);
    else if (kind == "negative") s[i] = season(i) - 0.7;
    else if (kind == "constant") s[i] = 0.37;
    else if (kind == "ascending") s[i] = 0.1 + 0.8 * x / static_cast<double>(n);
    else if (kind == "spikes") s[i] = u(rng) < 0.15 ? 0.95 : 0.1 + 0.02 * u(rng);
    else if (kind == "tied") s[i] = std::round(season(i) * 4.0) / 4.0;
    else if (kind == "gaps_only") s[i] = -1.0;
    else ADD_FAILURE() << "unknown kind " << kind;
  }
  return s;
}

const std::vector<std::string> kKinds = {
    "clean", "noisy", "nan", "gaps", "zeros", "negative", "constant",
    "ascending", "spikes", "tied", "gaps_only"};

// Width scales: spike-narrow (0), narrow, typical, wide enough that the
// widest curves are flat or rise away from their centre, huge, and ones
// that make widths zero, negative or not a number.
const std::vector<double> kScales = {0.0, 0.01, 0.05, 0.1, 0.3, 1.0, 2.5, 40.0,
                                     -0.005, -0.2, kNaN};
const std::vector<double> kOffsets = {0.0, 0.1, -0.05, -0.3, 1.0, -1.5, kInf, kNaN};


template <class Call>
void check_levels(const std::vector<double> &want, const std::vector<double> &s,
                  Call call) {
  for (auto level : supported_levels()) {
    const auto &k = fit::kernels_for(level);
    std::vector<double> got(s.size(), 12345.0);
    call(k, static_cast<int>(s.size()), s.data(), got.data());
    EXPECT_TRUE(same_bits(got, want)) << "level " << k.name;
    auto in_place = s;
    call(k, static_cast<int>(s.size()), in_place.data(), in_place.data());
    EXPECT_TRUE(same_bits(in_place, want)) << "level " << k.name << " in place";
  }
}

TEST(FastFits, LevelsAreSupported) {
  // The baseline runs everywhere; the library uses the widest level.
  EXPECT_TRUE(fit::level_supported(fit::Level::baseline));
  const auto levels = supported_levels();
  EXPECT_STREQ(fit::kernels().name, fit::kernels_for(levels.back()).name);
}

TEST(FastFits, GaussMatchesLiteralSearch) {
  std::mt19937_64 rng(101);
  for (std::size_t n : {1, 3, 7, 8, 9, 23, 36, 46}) {
    for (const auto &kind : kKinds) {
      for (double scale : kScales) {
        // Every offset class for short series, two drawn ones otherwise.
        std::vector<double> offsets = kOffsets;
        if (n > 9) {
          std::shuffle(offsets.begin(), offsets.end(), rng);
          offsets.resize(2);
        }
        for (double offset : offsets) {
          const auto s = make_series(kind, n, rng);
          SCOPED_TRACE(kind + " n=" + std::to_string(n) + " scale=" +
                       std::to_string(scale) + " offset=" + std::to_string(offset));
          check_levels(reference::gauss(s, scale, offset), s,
                       [&](const fit::Kernels &k, int len, const double *in, double *out) {
                         k.gauss(len, in, scale, offset, out);
                       });
        }
      }
    }
  }
}

TEST(FastFits, AsymGaussMatchesLiteralSearch) {
  std::mt19937_64 rng(202);
  for (std::size_t n : {1, 2, 4, 5, 6, 23, 36}) {
    for (const auto &kind : kKinds) {
      for (double scale : kScales) {
        std::vector<double> offsets = kOffsets;
        std::shuffle(offsets.begin(), offsets.end(), rng);
        offsets.resize(n > 6 ? 1 : 3);
        for (double offset : offsets) {
          const auto s = make_series(kind, n, rng);
          SCOPED_TRACE(kind + " n=" + std::to_string(n) + " scale=" +
                       std::to_string(scale) + " offset=" + std::to_string(offset));
          check_levels(reference::asymgauss(s, scale, offset), s,
                       [&](const fit::Kernels &k, int len, const double *in, double *out) {
                         k.asym_gauss(len, in, scale, offset, out);
                       });
        }
      }
    }
  }
}

TEST(FastFits, LongSeriesMatchLiteralSearch) {
  // The lengths of 10-day, 8-day and daily series, fewer cases.
  std::mt19937_64 rng(303);
  for (std::size_t n : {46, 108, 365}) {
    for (const auto &kind : {"noisy", "nan", "clean"}) {
      for (double scale : {0.0, 0.05, 0.3, 1.0}) {
        const double offset = n == 108 ? 0.1 : 0.0;
        const auto s = make_series(kind, n, rng);
        SCOPED_TRACE(std::string(kind) + " n=" + std::to_string(n) +
                     " scale=" + std::to_string(scale));
        check_levels(reference::gauss(s, scale, offset), s,
                     [&](const fit::Kernels &k, int len, const double *in, double *out) {
                       k.gauss(len, in, scale, offset, out);
                     });
        if (n < 365 || scale == 0.3) {
          check_levels(reference::asymgauss(s, scale, offset), s,
                       [&](const fit::Kernels &k, int len, const double *in, double *out) {
                         k.asym_gauss(len, in, scale, offset, out);
                       });
        }
      }
    }
  }
}

TEST(FastFits, AsymGaussPointGivesTheFittedCurve) {
  // The best grid point's curve is the fit's output, bit for bit, and the
  // point's cost and grid indices are those of that curve.
  std::mt19937_64 rng(505);
  for (std::size_t n : {1, 5, 23, 36, 108}) {
    for (const auto &kind : kKinds) {
      for (double scale : {0.0, 0.1, 0.3, 1.0, kNaN}) {
        const double offset = kind == "gaps" ? 0.1 : 0.0;
        const auto s = make_series(kind, n, rng);
        const int len = static_cast<int>(n);
        SCOPED_TRACE(kind + " n=" + std::to_string(n) + " scale=" + std::to_string(scale));
        const auto widths = fit::width_grid<fit::kAsymWidths>(scale, 5.0);
        const auto divisors = fit::divisor_grid();
        for (auto level : supported_levels()) {
          const auto &k = fit::kernels_for(level);
          fit::AsymGaussPoint p;
          ASSERT_TRUE(k.asym_gauss_point(len, s.data(), scale, offset, &p));
          std::vector<double> curve(n);
          asymgaussianfct(p.centre, p.left_width, p.right_width, p.divisor, offset, len,
                          curve.data());
          std::vector<double> fitted(n);
          k.asym_gauss(len, s.data(), scale, offset, fitted.data());
          EXPECT_TRUE(same_bits(curve, fitted)) << "level " << k.name;
          EXPECT_TRUE(same_bits({p.cost}, {reference::cost(s.data(), curve.data(), len)}))
              << "level " << k.name;
          EXPECT_TRUE(same_bits({p.left_width, p.right_width, p.divisor},
                                {widths[p.grid[fit::kAsymLeftAxis]],
                                 widths[p.grid[fit::kAsymRightAxis]],
                                 divisors[p.grid[fit::kAsymDivisorAxis]]}));
          const auto rank = reference::sort(s.data(), len);
          EXPECT_EQ(p.centre, rank[n - 1 - p.grid[fit::kAsymCentreAxis]]);
        }
        // The dispatched point is the dispatched fit's.
        fit::AsymGaussPoint p;
        ASSERT_TRUE(fit::asym_gauss_best_point(len, s.data(), scale, offset, &p));
        std::vector<double> curve(n);
        std::vector<double> fitted(n);
        asymgaussianfct(p.centre, p.left_width, p.right_width, p.divisor, offset, len,
                        curve.data());
        asymgauss(&len, s.data(), nullptr, &scale, &offset, fitted.data());
        EXPECT_TRUE(same_bits(curve, fitted));
      }
    }
  }
  fit::AsymGaussPoint untouched;
  untouched.centre = 7;
  EXPECT_FALSE(fit::asym_gauss_best_point(0, nullptr, 0.1, 0.0, &untouched));
  EXPECT_EQ(untouched.centre, 7);
}

TEST(FastFits, SigmoidMatchesLiteralSearch) {
  // Baseline and amplitude classes: ordinary, zero baseline, amplitude equal
  // to the baseline, zero amplitude, negative either, both zero, huge, and
  // not a number.
  const std::vector<std::pair<double, double>> params = {
      {0.1, 0.7}, {0.2, 0.5}, {0.0, 0.6}, {0.3, 0.3}, {0.4, 0.0}, {-0.4, 0.0},
      {0.3, -0.2}, {-0.1, 0.4}, {0.0, 0.0}, {0.05, 1e300}, {kNaN, 0.5},
      {0.2, kInf}};
  std::mt19937_64 rng(404);
  for (std::size_t n : {1, 2, 5, 8, 23, 36, 46, 108, 365}) {
    for (const auto &kind : kKinds) {
      for (const auto &param : params) {
        const double base = param.first;
        const double amp = param.second;
        if (n > 46 && rng() % 4 != 0) continue;
        const auto s = make_series(kind, n, rng);
        SCOPED_TRACE(kind + " n=" + std::to_string(n) + " base=" +
                     std::to_string(base) + " amp=" + std::to_string(amp));
        check_levels(reference::sigmoid(s, base, amp), s,
                     [&](const fit::Kernels &k, int len, const double *in, double *out) {
                       k.logistic(len, in, base, amp, out);
                     });
      }
    }
  }
}

}  // namespace
