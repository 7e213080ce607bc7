/*
 * Checks a weighted circular window over the valid elements of a series: where each coefficient
 * lands, which coefficient counts are accepted, and bit equality with a literal version on random
 * data. The three-argument run takes the count separately, so that a test can pass one that
 * differs from the vector's size. The window is centred on the element after the output position,
 * not on the position itself.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ardolin/ardolin.h"
#include "reference/filters.hpp"
#include "support.hpp"

namespace {

using testing_support::kNaN;
using testing_support::same_bits;

std::vector<double> run(const std::vector<double> &s, const std::vector<double> &coef, int count) {
  std::vector<double> out(s.size(), 12345.0);
  const int n = static_cast<int>(s.size());
  EXPECT_EQ(SavGol(&n, s.data(), coef.data(), &count, out.data()), out.data());
  return out;
}

std::vector<double> run(const std::vector<double> &s, const std::vector<double> &coef) {
  return run(s, coef, static_cast<int>(coef.size()));
}

struct Case {
  const char *name;
  std::vector<double> series;
  std::vector<double> coefficients;
  std::vector<double> expected;
};

// For {1, 2, 3, 4, 5} with {1, 10, 100} the first output is 1 * 1 + 2 * 10 + 3 * 100 = 321,
// centred on 2. Zero and negative values are passed over: the second output for {1, -1, 3, 0, 5,
// 6} is 1 + 30 + 500 = 531.
TEST(SavGol, WindowSlotLayout) {
  const std::vector<double> seven = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<Case> cases = {
      {"one coefficient shifts", {1, 2, 3, 4, 5}, {1}, {2, 3, 4, 5, 1}},
      {"three coefficients", {1, 2, 3, 4, 5}, {1, 10, 100}, {321, 432, 543, 154, 215}},
      {"slot 0 is the nearest before", seven, {1, 0, 0, 0, 0}, seven},
      {"slot 1 is two before", seven, {0, 1, 0, 0, 0}, {7, 1, 2, 3, 4, 5, 6}},
      {"slot 2 is the centre", seven, {0, 0, 1, 0, 0}, {2, 3, 4, 5, 6, 7, 1}},
      {"slot 4 is two after", seven, {0, 0, 0, 0, 1}, {4, 5, 6, 7, 1, 2, 3}},
      {"invalid skipped", {1, -1, 3, 0, 5, 6}, {1, 10, 100}, {165, 531, 653, 653, 165, 316}},
      {"no valid element", {-1, 0, -2}, {1, 2, 3}, {-1, -1, -1}},
      {"too few after the centre", {1, 2, -1, -1}, {1, 1, 1, 1, 1}, {-1, -1, -1, -1}},
      {"NaN is valid", {3, kNaN, 5}, {1, 1, 1}, {kNaN, kNaN, kNaN}},
      {"length 1, one coefficient", {0.5}, {3}, {1.5}},
      {"length 1, three coefficients", {0.5}, {1, 1, 1}, {-1}},
  };
  for (const auto &c : cases) {
    EXPECT_TRUE(same_bits(run(c.series, c.coefficients), c.expected)) << c.name;
  }
}

// Each side can take the 4 other values once, so 9 coefficients still fit five values, while 11
// would need 5 a side.
TEST(SavGol, WindowLimitForAllValidSeries) {
  const std::vector<double> s = {0.1, 0.5, 0.2, 0.9, 0.4};
  for (int k = 1; k <= 2 * 5 - 1; k += 2) {
    const auto out = run(s, std::vector<double>(k, 1.0 / k));
    // Values and weights are all positive here, so -1 can only be the gap marker.
    EXPECT_NE(out[0], -1.0) << "K " << k;
  }
  EXPECT_TRUE(same_bits(run(s, std::vector<double>(11, 0.1)), std::vector<double>(5, -1.0)));
}

TEST(SavGol, UnusableCoefficientCountGivesGaps) {
  const std::vector<double> s = {0.1, 0.5, 0.2, 0.9};
  // Eight entries cover the largest count tried, so no count exceeds the vector.
  const std::vector<double> coef(8, 1.0);
  for (int k : {0, -1, -3, 2, 4, 8}) {
    EXPECT_TRUE(same_bits(run(s, coef, k), std::vector<double>(4, -1.0))) << k;
  }
}

TEST(SavGol, MatchesLiteralWindows) {
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 1 + rng() % 50;
    const auto s = testing_support::random_series(rng, n, trial % 4 == 0);
    for (int k : {1, 3, 5, 7, 9, 15, 31}) {
      std::vector<double> coef(k);
      // Coefficients and series share one generator, so changing the list of windows changes the
      // data of later trials too.
      for (auto &c : coef) c = u(rng);
      ASSERT_TRUE(same_bits(run(s, coef), reference::sav_gol(s, coef)))
          << "trial " << trial << " K " << k;
    }
  }
}

}  // namespace
