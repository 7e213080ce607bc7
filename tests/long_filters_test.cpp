// The filters against the literal tripled walks of reference/filters.hpp on
// long series, bit for bit: every short window the unrolled paths handle and
// longer ones, series whose valid elements are few (so windows wrap several
// times), and output in the input array itself.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "reference/filters.hpp"
#include "support.hpp"

namespace {

using testing_support::same_bits;

// A random series of length n; sparse ones have few valid elements.
std::vector<double> series(std::mt19937_64 &rng, std::size_t n, bool sparse, bool with_nan) {
  auto s = testing_support::random_series(rng, n, with_nan);
  if (sparse) {
    for (std::size_t i = 0; i < n; ++i) {
      if (rng() % 8 != 0) s[i] = -1.0;
    }
  }
  return s;
}

struct Shape {
  std::size_t n;
  bool sparse;
  bool with_nan;
};
const std::vector<Shape> kShapes = {{1, false, false},   {2, true, false},    {9, true, true},
                                    {64, false, true},   {257, false, false}, {257, true, false},
                                    {1000, false, true}, {2000, true, true}};

TEST(LongFilters, BiseMatchesLiteralWalk) {
  std::mt19937_64 rng(61);
  for (const auto &shape : kShapes) {
    const auto s = series(rng, shape.n, shape.sparse, shape.with_nan);
    for (int w : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 40}) {
      SCOPED_TRACE("n=" + std::to_string(shape.n) + " window=" + std::to_string(w));
      const auto want = reference::bise(s, w);
      const int n = static_cast<int>(s.size());
      std::vector<double> out(s.size(), 12345.0);
      bise(&n, s.data(), &w, out.data());
      EXPECT_TRUE(same_bits(out, want));
      auto in_place = s;
      bise(&n, in_place.data(), &w, in_place.data());
      EXPECT_TRUE(same_bits(in_place, want)) << "in place";
    }
  }
}

// Series of pure noise are full of drops and jumps, so the walk's own path
// through the first repetition, which decides where it enters the middle,
// is tested hard: a walk that started anywhere but on that path would enter
// the middle elsewhere.
TEST(LongFilters, BiseEntersTheMiddleWhereTheLiteralWalkDoes) {
  std::mt19937_64 rng(64);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int trial = 0; trial < 3000; ++trial) {
    const std::size_t n = 65 + rng() % 100;
    std::vector<double> s(n);
    for (auto &x : s) x = u(rng);
    const int w = 2 + static_cast<int>(rng() % 7);
    const int len = static_cast<int>(n);
    std::vector<double> out(n, 12345.0);
    bise(&len, s.data(), &w, out.data());
    ASSERT_TRUE(same_bits(out, reference::bise(s, w))) << "trial " << trial;
  }
}

TEST(LongFilters, RunAvgMatchesLiteralAverage) {
  std::mt19937_64 rng(62);
  for (const auto &shape : kShapes) {
    const auto s = series(rng, shape.n, shape.sparse, shape.with_nan);
    for (int w : {0, 1, 2, 5, 9, 60, 5000}) {
      SCOPED_TRACE("n=" + std::to_string(shape.n) + " window=" + std::to_string(w));
      const auto want = reference::run_avg(s, w);
      const int n = static_cast<int>(s.size());
      for (bool in_place : {false, true}) {
        auto in = s;
        std::vector<double> out(s.size(), 12345.0);
        double *target = in_place ? in.data() : out.data();
        ::testing::internal::CaptureStdout();
        runAVG(&n, in.data(), &w, target);
        const std::string console = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(same_bits(in_place ? in : out, want.out)) << in_place;
        EXPECT_EQ(console, want.console) << in_place;
      }
    }
  }
}

TEST(LongFilters, SavGolMatchesLiteralWindows) {
  std::mt19937_64 rng(63);
  std::uniform_real_distribution<double> u(-0.5, 1.0);
  for (const auto &shape : kShapes) {
    const auto s = series(rng, shape.n, shape.sparse, shape.with_nan);
    for (int k : {1, 3, 5, 7, 9, 11, 13, 41}) {
      SCOPED_TRACE("n=" + std::to_string(shape.n) + " K=" + std::to_string(k));
      std::vector<double> coef(static_cast<std::size_t>(k));
      for (auto &c : coef) c = u(rng);
      const auto want = reference::sav_gol(s, coef);
      const int n = static_cast<int>(s.size());
      std::vector<double> out(s.size(), 12345.0);
      SavGol(&n, s.data(), coef.data(), &k, out.data());
      EXPECT_TRUE(same_bits(out, want));
      auto in_place = s;
      SavGol(&n, in_place.data(), coef.data(), &k, in_place.data());
      EXPECT_TRUE(same_bits(in_place, want)) << "in place";
    }
  }
}

}  // namespace
