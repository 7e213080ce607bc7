/*
 * Checks the bise filter on small worked series, on an empty one, and against a literal reference
 * walk over seeded random series. In the worked results an element either keeps its value or
 * becomes the gap marker -1. Comparison is by bits, so that a NaN passed through unchanged counts
 * as equal.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "ardolin/ardolin.h"
#include "reference/filters.hpp"
#include "support.hpp"

namespace {

using testing_support::kNaN;
using testing_support::same_bits;

std::vector<double> run(const std::vector<double> &s, int w) {
  std::vector<double> out(s.size(), 12345.0);
  const int n = static_cast<int>(s.size());
  EXPECT_EQ(bise(&n, s.data(), &w, out.data()), out.data());
  return out;
}

// One worked example; the name is printed when it fails.
struct Case {
  const char *name;
  std::vector<double> series;
  int window;
  std::vector<double> expected;
};

TEST(Bise, WorkedExamples) {
  // The series is treated as repeating: in the rising cases the only fall is from the last 3 back
  // to the first 1, yet windows 2 and 3 still blank leading elements. Windows of 0 or less leave
  // the series as it is.
  const std::vector<Case> cases = {
      {"drop answered across the end", {4, 5, 2, 6, 5}, 3, {-1, 5, -1, 6, 5}},
      {"rising, window 3", {1, 2, 3}, 3, {-1, -1, 3}},
      {"rising, window 2", {1, 2, 3}, 2, {-1, 2, 3}},
      {"rising, window 1", {1, 2, 3}, 1, {1, 2, 3}},
      {"long drop and wrap", {5, 1, 1, 1, 6, 4}, 4, {5, -1, -1, -1, 6, -1}},
      {"negative values never recover", {-5, -3, -4, -2}, 4, {-5, -3, -4, -2}},
      {"NaN blocks recovery", {5, kNaN, 4, 6}, 3, {5, kNaN, 4, 6}},
      {"single element", {0.7}, 5, {0.7}},
      {"constant", {0.3, 0.3, 0.3, 0.3}, 4, {0.3, 0.3, 0.3, 0.3}},
      {"window 0", {4, 5, 2, 6, 5}, 0, {4, 5, 2, 6, 5}},
      {"negative window", {4, 5, 2, 6, 5}, -7, {4, 5, 2, 6, 5}},
      {"huge window", {4, 5, 2, 6, 5}, INT_MAX, reference::bise({4, 5, 2, 6, 5}, INT_MAX)},
  };
  for (const auto &c : cases) {
    EXPECT_TRUE(same_bits(run(c.series, c.window), c.expected)) << c.name;
  }
}

TEST(Bise, EmptySeriesWritesNothing) {
  double sentinel = 42.0;
  const int n = 0;
  const int w = 3;
  const double in = 1.0;
  EXPECT_EQ(bise(&n, &in, &w, &sentinel), &sentinel);
  EXPECT_EQ(sentinel, 42.0);
}

// The library's walk against the literal tripled walk, over many series and
// windows, including windows longer than the series.
TEST(Bise, MatchesLiteralWalk) {
  std::mt19937_64 rng(20261222);
  for (int trial = 0; trial < 400; ++trial) {
    // Mostly short series, some long enough that the walk may start late.
    const std::size_t n = trial % 5 == 0 ? 100 + rng() % 400 : 1 + rng() % 60;
    const auto s = testing_support::random_series(rng, n, trial % 3 == 0);
    // Window 200 exceeds every short series, which has at most 60 elements, and some of the long
    // ones, which have 100 to 499.
    for (int w : {-1, 0, 1, 2, 3, 4, 5, 7, 8, 9, 20, 200}) {
      ASSERT_TRUE(same_bits(run(s, w), reference::bise(s, w)))
          << "trial " << trial << " n " << n << " window " << w;
    }
  }
}

}  // namespace
