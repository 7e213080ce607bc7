/*
 * Checks a circular moving average over the valid elements of a series, first on hand-computed
 * cases, then on random series against a literal version. Both tests go through run, which
 * captures standard output around the call, because the printed messages are part of the result.
 * Negative and NaN elements come out as -1.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "reference/filters.hpp"
#include "support.hpp"

namespace {

using testing_support::kNaN;
using testing_support::near;
using testing_support::same_bits;

struct Output {
  std::vector<double> values;
  std::string console;
};

Output run(const std::vector<double> &s, int w) {
  // The fill value 12345 is in no expected result, so an element left unwritten fails the
  // comparison.
  Output r{std::vector<double>(s.size(), 12345.0), {}};
  const int n = static_cast<int>(s.size());
  ::testing::internal::CaptureStdout();
  double *ret = runAVG(&n, s.data(), &w, r.values.data());
  r.console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ret, r.values.data());
  return r;
}

std::string lines(const char *text, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(text) + "\n";
  return s;
}

struct Case {
  const char *name;
  std::vector<double> series;
  int window;
  std::vector<double> expected;
  std::string console;
};

// An even window is raised to the next odd one. With {0, 2, -3, 4, 6} and window 5, the first
// element averages 4, 6, 0, 2 and 4 again, 16 / 5 = 3.2, so one value may count on both sides.
TEST(RunAvg, WorkedExamples) {
  const std::vector<Case> cases = {
      {"wraps at both ends", {1, 2, 3, 4}, 3, {7.0 / 3, 2, 3, 8.0 / 3}, ""},
      {"even window raised", {1, 2, 3, 4}, 2, {7.0 / 3, 2, 3, 8.0 / 3}, ""},
      {"window 0", {1, -2, 3}, 0, {1, -1, 3}, ""},
      {"window 1", {1, -2, 3}, 1, {1, -1, 3}, ""},
      {"negative window as 0", {1, -2, 3}, -4, {1, -1, 3}, ""},
      {"invalid skipped", {1, -1, 3, 5}, 3, {3, -1, 3, 3}, ""},
      {"zero is valid", {0, 2, -3, 4, 6}, 5, {3.2, 3.6, -1, 2.4, 2.8}, ""},
      {"too few values", {2, 4}, 9, {-1, -1}, lines("Not enough values..", 2)},
      {"NaN", {1, kNaN, 3, 5}, 3, {3, -1, 3, 3}, lines("Unvalid position..", 1)},
      {"all negative", {-1, -2, -0.5}, 3, {-1, -1, -1}, ""},
      {"huge window", {0.2, 0.4}, INT_MAX, {-1, -1}, lines("Not enough values..", 2)},
      {"empty", {}, 3, {}, ""},
  };
  for (const auto &c : cases) {
    const auto r = run(c.series, c.window);
    EXPECT_TRUE(near(r.values, c.expected)) << c.name;
    EXPECT_EQ(r.console, c.console) << c.name;
  }
}

TEST(RunAvg, MatchesLiteralAverage) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    const std::size_t n = 1 + rng() % 50;
    const auto s = testing_support::random_series(rng, n, trial % 2 == 0);
    // Window 120 is wider than the longest series, 50, and so covers the case of too few values.
    for (int w : {0, 1, 2, 3, 5, 8, 11, 41, 120}) {
      const auto want = reference::run_avg(s, w);
      const auto got = run(s, w);
      ASSERT_TRUE(same_bits(got.values, want.out)) << "trial " << trial << " w " << w;
      ASSERT_EQ(got.console, want.console) << "trial " << trial << " w " << w;
    }
  }
}

}  // namespace
