// Least-squares smoothing coefficients, rearranged into the library's slot
// order (centre in the middle slot, the points before it nearest first in
// slots 0 .. h-1, the points after it nearest first after the centre).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "savgol_coefficients.hpp"
#include "stack.hpp"

namespace {

using ardolin::cli::savgol_coefficients;

void expect_near(const std::vector<double> &got, const std::vector<double> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-14) << "slot " << i;
}

TEST(SavgolCoefficients, ClassicalTablesInSlotOrder) {
  // Window 5, order 2: (-3, 12, 17, 12, -3) / 35 over offsets -2 .. 2.
  expect_near(savgol_coefficients(5, 2), {12 / 35.0, -3 / 35.0, 17 / 35.0, 12 / 35.0, -3 / 35.0});
  // Order 3 gives the same smoothing weights as order 2.
  expect_near(savgol_coefficients(5, 3), savgol_coefficients(5, 2));
  // Window 7, order 2: (-2, 3, 6, 7, 6, 3, -2) / 21.
  expect_near(savgol_coefficients(7, 2),
              {6 / 21.0, 3 / 21.0, -2 / 21.0, 7 / 21.0, 6 / 21.0, 3 / 21.0, -2 / 21.0});
  // Window 9, order 4: (15, -55, 30, 135, 179, 135, 30, -55, 15) / 429.
  expect_near(savgol_coefficients(9, 4), {135 / 429.0, 30 / 429.0, -55 / 429.0, 15 / 429.0,
                                          179 / 429.0, 135 / 429.0, 30 / 429.0, -55 / 429.0,
                                          15 / 429.0});
}

TEST(SavgolCoefficients, ExtremeOrders) {
  expect_near(savgol_coefficients(5, 0), std::vector<double>(5, 0.2));
  expect_near(savgol_coefficients(1, 0), {1.0});
  // A polynomial through every point reproduces the centre exactly.
  expect_near(savgol_coefficients(5, 4), {0, 0, 1, 0, 0});
}

TEST(SavgolCoefficients, CubicIsReproducedAtTheCentre) {
  // A cubic sampled at offsets -3 .. 3, each slot meeting the value at its
  // own offset, is smoothed into its own centre value by order 3.
  const auto c = savgol_coefficients(7, 3);
  const auto f = [](double t) { return 2.0 + t - 0.5 * t * t + 0.25 * t * t * t; };
  const int h = 3;
  double sum = c[h] * f(0);
  for (int i = 1; i <= h; ++i) sum += c[i - 1] * f(-i) + c[h + i] * f(i);
  EXPECT_NEAR(sum, f(0), 1e-12);
}

TEST(SavgolCoefficients, RejectsWindowsAndOrdersOutOfRange) {
  using ardolin::cli::UserError;
  EXPECT_THROW(savgol_coefficients(4, 2), UserError);
  EXPECT_THROW(savgol_coefficients(0, 0), UserError);
  EXPECT_THROW(savgol_coefficients(5, 5), UserError);
  EXPECT_THROW(savgol_coefficients(5, -1), UserError);
}

}  // namespace
