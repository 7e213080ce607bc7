/*
 * Checks the symmetric bell fit and the curve generator behind it through the library's C
 * interface, mostly bit for bit. Expected results come from three sources: values worked out by
 * hand, curves built at a known grid point that the fit must return unchanged, and the literal
 * grid search in reference/fits.hpp. The helpers fit and curve wrap the two calls and also check
 * that each returns its output pointer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ardolin/ardolin.h"
#include "reference/fits.hpp"
#include "support.hpp"

namespace {

using testing_support::near;
using testing_support::same_bits;

std::vector<double> fit(const std::vector<double> &s, double scale, double offset) {
  std::vector<double> out(s.size(), 12345.0);
  const int n = static_cast<int>(s.size());
  EXPECT_EQ(gauss(&n, s.data(), nullptr, &scale, &offset, out.data()), out.data());
  return out;
}

std::vector<double> curve(int centre, double width, double divisor, double offset, int n) {
  std::vector<double> out(static_cast<std::size_t>(n));
  EXPECT_EQ(gaussianfct(centre, width, divisor, offset, n, out.data()), out.data());
  return out;
}

TEST(GaussianModel, Shape) {
  // Below 1/sqrt(2 pi) the centre holds exactly 1 / divisor.
  for (double divisor : {1.0, 1.5, 4.0}) {
    // With ten elements and width 0.1, one step from the centre is one width. The reference
    // formula then gives about 0.5 / divisor at c[3] and almost nothing at c[0], four steps away.
    const auto c = curve(4, 0.1, divisor, 0.0, 10);
    EXPECT_EQ(c[4], 1.0 / divisor);
    EXPECT_LT(c[0], c[3]);
    EXPECT_GT(c[5], c[8]);
  }
  // At exactly that width the coefficient is 1 and the curve is flat.
  const auto flat = curve(2, 0.3989422804014327, 2.0, 0.0, 6);
  EXPECT_TRUE(same_bits(flat, std::vector<double>(6, 0.5)));
  // Nothing is written for n <= 0.
  double sentinel = 3.0;
  EXPECT_EQ(gaussianfct(0, 0.1, 1.0, 0.0, 0, &sentinel), &sentinel);
  EXPECT_EQ(gaussianfct(0, 0.1, 1.0, 0.0, -2, &sentinel), &sentinel);
  EXPECT_EQ(sentinel, 3.0);
}

TEST(GaussFit, WorkedExamples) {
  // No observation above zero: every cost is NaN and the first grid point
  // (centre 7, width 0.006, divisor 1) is the result.
  std::vector<double> spike(8, 0.0);
  // The neighbours are exactly zero, not just small: at width 0.006 they lie 0.125 / 0.006, about
  // 20.8 widths, from the centre, and the power underflows.
  spike[7] = 1.0;
  EXPECT_TRUE(same_bits(fit(std::vector<double>(8, -1.0), 0.05, 0.0), spike));

  // Three equal maxima give equal costs; the first candidate centre wins.
  const std::vector<double> ties = {0.5, 1.0, 0.25, 1.0, 0.5, 1.0, 0.25, 0.75};
  // Sorting leaves the maxima in the order 5, 1, 3 at the end of the index list, and candidates
  // are taken from the back, so 3 is tried first.
  std::vector<double> at3(8, 0.0);
  at3[3] = 1.0;
  EXPECT_TRUE(same_bits(fit(ties, 0.00001, 0.0), at3));
}

TEST(GaussFit, ModelSeriesFittedBack) {
  struct Case {
    int n, centre, width_step;
    double scale, divisor, offset;
  };
  const std::vector<Case> cases = {
      {23, 11, 3, 0.05, 1.0, 0.0},
      {36, 20, 7, 0.02, 2.5, 0.0},
      {46, 9, 0, 0.1, 1.0, 0.0},
  };
  for (const auto &c : cases) {
    // This repeats the grid's own expression in the same order of operations, so the width has
    // identical bits and the curve scores a cost of zero. The first case gives 0.005 * 4 + 0.001 =
    // 0.021.
    const double width = (c.scale / 10) * (c.width_step + 1) + 0.001;
    const auto s = curve(c.centre, width, c.divisor, c.offset, c.n);
    EXPECT_TRUE(same_bits(fit(s, c.scale, c.offset), s)) << c.n;
  }
}

TEST(GaussFit, ShortSeriesAliasingAndReserved) {
  std::mt19937_64 rng(5);
  // The lengths lie on both sides of 8, the largest number of candidate centres; a shorter series
  // offers only n.
  for (int n : {1, 2, 3, 7, 8, 9}) {
    const auto s = testing_support::random_series(rng, static_cast<std::size_t>(n));
    const auto want = reference::gauss(s, 0.1, 0.05);
    EXPECT_TRUE(same_bits(fit(s, 0.1, 0.05), want)) << n;
    auto in_place = s;
    const int len = n;
    const double scale = 0.1;
    const double offset = 0.05;
    const double junk = 99.0;
    // The third argument must not affect the result: fit passes null there, this call passes 99.0,
    // and both are held to the same values.
    gauss(&len, in_place.data(), &junk, &scale, &offset, in_place.data());
    EXPECT_TRUE(same_bits(in_place, want)) << n;
  }
  double sentinel = 8.0;
  const int zero = 0;
  const double scale = 0.1;
  EXPECT_EQ(gauss(&zero, &sentinel, nullptr, &scale, &scale, &sentinel), &sentinel);
  EXPECT_EQ(sentinel, 8.0);
}

}  // namespace
