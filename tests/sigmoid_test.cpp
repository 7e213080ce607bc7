/*
 * Checks a logistic curve and the search that fits it to a series for a given baseline and
 * amplitude. Series made by curve must be recovered by fit, and random series must give the same
 * bits as a literal search. Both helpers also check that the call returns the output buffer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ardolin/ardolin.h"
#include "reference/fits.hpp"
#include "support.hpp"

namespace {

using testing_support::near;
using testing_support::same_bits;

std::vector<double> fit(const std::vector<double> &s, double base, double amp) {
  std::vector<double> out(s.size(), 12345.0);
  const int n = static_cast<int>(s.size());
  EXPECT_EQ(sigmoid(&n, s.data(), &base, &amp, out.data()), out.data());
  return out;
}

std::vector<double> curve(double base, double amp, double rate, double lag, int n) {
  std::vector<double> out(static_cast<std::size_t>(n));
  EXPECT_EQ(sigmoidfct(base, amp, rate, lag, n, out.data()), out.data());
  return out;
}

// At index 0 the divisor is 1 + lag, so lag 100 gives 0.2 + 0.6 / 101, about 0.2059. A length of
// zero or below writes nothing, which the unchanged sentinel shows.
TEST(LogisticModel, Shape) {
  const auto c = curve(0.2, 0.6, 0.5, 100.0, 30);
  for (std::size_t i = 1; i < c.size(); ++i) EXPECT_GT(c[i], c[i - 1]);
  EXPECT_NEAR(c[0], 0.2 + 0.6 / 101, 1e-15);
  double sentinel = 1.0;
  EXPECT_EQ(sigmoidfct(0, 1, 1, 1, 0, &sentinel), &sentinel);
  EXPECT_EQ(sigmoidfct(0, 1, 1, 1, -4, &sentinel), &sentinel);
  EXPECT_EQ(sentinel, 1.0);
}

// The random data must not affect these results. Bit equality with 0.6 is possible because
// doubling 0.3 is exact in binary.
TEST(LogisticFit, ConstantCurves) {
  std::mt19937_64 rng(3);
  const auto s = testing_support::random_series(rng, 23);
  // Amplitude 0: every curve is the baseline, accepted or by fallback.
  EXPECT_TRUE(same_bits(fit(s, 0.4, 0.0), std::vector<double>(23, 0.4)));
  EXPECT_TRUE(same_bits(fit(s, -0.4, 0.0), std::vector<double>(23, -0.4)));
  // Amplitude equal to the baseline: every lag is 0.
  EXPECT_TRUE(same_bits(fit(s, 0.3, 0.3), std::vector<double>(23, 0.6)));
}

TEST(LogisticFit, ModelSeriesFittedBack) {
  // Reaches its level inside the series: accepted at once.
  const auto quick = curve(0.2, 0.6, 1.0, 20.0, 23);
  // Rate 1 and lag 20 are not passed in, so the search has to find them, or values giving the same
  // curve within 1e-12.
  EXPECT_TRUE(near(fit(quick, 0.2, 0.6), quick, 1e-12));
  // Never reaches its level: the best-ranked candidate by fallback.
  const auto slow = curve(0.2, 0.6, 0.5, 200.0, 23);
  EXPECT_LT(slow.back(), 0.792);
  EXPECT_TRUE(near(fit(slow, 0.2, 0.6), slow, 1e-12));
}

TEST(LogisticFit, MatchesLiteralSearchAndAliases) {
  std::mt19937_64 rng(17);
  const std::vector<std::pair<double, double>> params = {{0.1, 0.7},  {0.2, 0.5},  {0.0, 0.6},
                                                         {0.3, -0.2}, {-0.1, 0.4}, {0.5, 0.5}};
  for (const auto &[base, amp] : params) {
    for (std::size_t n : {1, 5, 23, 46}) {
      const auto s = testing_support::random_series(rng, n, true);
      const auto want = reference::sigmoid(s, base, amp);
      EXPECT_TRUE(same_bits(fit(s, base, amp), want)) << base << " " << amp << " " << n;
      // The same buffer is input and output here: the bits match only if the fit no longer needs
      // an observation once it has overwritten it.
      auto in_place = s;
      const int len = static_cast<int>(n);
      sigmoid(&len, in_place.data(), &base, &amp, in_place.data());
      EXPECT_TRUE(same_bits(in_place, want));
    }
  }
}

}  // namespace
