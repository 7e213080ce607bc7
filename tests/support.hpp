// Small helpers shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bit-for-bit equality, so that NaN equals NaN and -0.0 differs from 0.0.
inline ::testing::AssertionResult same_bits(const std::vector<double> &got,
                                            const std::vector<double> &want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "sizes differ: " << got.size() << " vs " << want.size();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(got[i]) != std::bit_cast<std::uint64_t>(want[i])) {
      return ::testing::AssertionFailure()
             << "element " << i << ": " << got[i] << " vs " << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// Equality within a few units in the last place, for worked examples whose
// expected values are written as decimal fractions.
inline ::testing::AssertionResult near(const std::vector<double> &got,
                                       const std::vector<double> &want, double tolerance = 1e-12) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << "sizes differ: " << got.size() << " vs " << want.size();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    const bool both_nan = std::isnan(got[i]) && std::isnan(want[i]);
    if (!both_nan && !(std::fabs(got[i] - want[i]) <= tolerance)) {
      return ::testing::AssertionFailure()
             << "element " << i << ": " << got[i] << " vs " << want[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// A seasonal vegetation-index-like series with noise, cloud drops, gap
// markers and the occasional zero or NaN, all drawn from rng.
inline std::vector<double> random_series(std::mt19937_64 &rng, std::size_t n,
                                         bool with_nan = false) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> s(n);
  const double phase = u(rng) * 6.283185307179586;
  for (std::size_t i = 0; i < n; ++i) {
    const double season =
        0.45 +
        0.3 * std::sin(6.283185307179586 * static_cast<double>(i) / static_cast<double>(n) + phase);
    double v = season + 0.05 * (u(rng) - 0.5);
    const double r = u(rng);
    if (r < 0.12) v *= 0.4 * u(rng);          // cloud drop
    else if (r < 0.17) v = -1.0;              // gap marker
    else if (r < 0.19) v = 0.0;               // zero
    else if (r < 0.21) v = -0.2 * u(rng);     // negative
    else if (with_nan && r < 0.23) v = kNaN;  // missing
    s[i] = v;
  }
  return s;
}

}  // namespace testing_support
