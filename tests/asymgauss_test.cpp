/*
 * Pins the two-width Gaussian model to known values and to the symmetric model, then the fit to
 * worked cases and to the reference search. Both helpers also check that the call returns the
 * output pointer it was given. Comparison is by bits where two computations must agree exactly,
 * and within 5e-7 where the expectation is a rounded decimal.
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
  // An element the fit leaves unwritten keeps 12345 and fails the comparison.
  std::vector<double> out(s.size(), 12345.0);
  const int n = static_cast<int>(s.size());
  EXPECT_EQ(asymgauss(&n, s.data(), nullptr, &scale, &offset, out.data()), out.data());
  return out;
}

std::vector<double> curve(int centre, double lw, double rw, double divisor, double offset, int n) {
  std::vector<double> out(static_cast<std::size_t>(n));
  EXPECT_EQ(asymgaussianfct(centre, lw, rw, divisor, offset, n, out.data()), out.data());
  return out;
}

TEST(AsymGaussianModel, Shape) {
  EXPECT_TRUE(near(curve(1, 0.1, 0.2, 1.0, 0.0, 4), {0.0132482, 1.0, 0.583067, 0.115578}, 5e-7));
  EXPECT_TRUE(near(curve(1, 0.1, 0.2, 2.0, 0.0, 4),
                   {0.0132482 / 2, 0.5, 0.583067 / 2, 0.115578 / 2}, 5e-7));
  // The offset is added before scaling to the peak: (0.0132482 + 0.5) / 1.5 = 0.342165, while the
  // centre stays at 1.
  EXPECT_TRUE(near(curve(1, 0.1, 0.2, 1.0, 0.5, 4), {0.342165, 1.0, 0.722045, 0.410385}, 5e-7));
  // Equal widths give the Gaussian model, bit for bit.
  for (int centre : {-3, 0, 5, 11, 30}) {
    std::vector<double> g(12);
    gaussianfct(centre, 0.13, 1.5, 0.2, 12, g.data());
    EXPECT_TRUE(same_bits(curve(centre, 0.13, 0.13, 1.5, 0.2, 12), g)) << centre;
  }
  // The side outside the series has no influence.
  EXPECT_TRUE(same_bits(curve(-1, 0.05, 0.2, 1.0, 0.0, 6), curve(-1, 0.3, 0.2, 1.0, 0.0, 6)));
  EXPECT_TRUE(same_bits(curve(5, 0.2, 0.05, 1.0, 0.0, 6), curve(5, 0.2, 0.3, 1.0, 0.0, 6)));
  double sentinel = 3.0;
  EXPECT_EQ(asymgaussianfct(0, 0.1, 0.1, 1.0, 0.0, 0, &sentinel), &sentinel);
  EXPECT_EQ(sentinel, 3.0);
}

TEST(AsymGaussFit, WorkedExamples) {
  std::vector<double> at4(5, 0.0);
  at4[4] = 1.0;
  EXPECT_TRUE(same_bits(fit(std::vector<double>(5, -1.0), 0.01, 0.0), at4));

  const std::vector<double> ties = {0.5, 1.0, 0.25, 1.0, 0.5, 1.0, 0.25, 0.75};
  std::vector<double> at3(8, 0.0);
  at3[3] = 1.0;
  // The largest value, 1.0, stands at 1, 3 and 5, so the expected centre 3 also pins how the fit
  // orders equal observations.
  EXPECT_TRUE(same_bits(fit(ties, 0.0, 0.0), at3));

  // A model series of the grid comes back unchanged.
  const double w0 = (0.3 / 5) * 1 + 0.001;
  const double w3 = (0.3 / 5) * 4 + 0.001;
  const auto model = curve(3, w0, w3, 1.0, 0.0, 8);
  EXPECT_TRUE(
      near(model, {3.9e-16, 1.4e-7, 0.0193924, 1.0, 0.934451, 0.762476, 0.543262, 0.337991}, 5e-7));
  // The widths 0.061 and 0.241 lie on the grid for scale 0.3, so the search can regenerate the
  // very same curve.
  EXPECT_TRUE(same_bits(fit(model, 0.3, 0.0), model));
}

TEST(AsymGaussFit, ShortSeriesAliasingAndReserved) {
  std::mt19937_64 rng(11);
  for (int n : {1, 2, 4, 5, 6}) {
    const auto s = testing_support::random_series(rng, static_cast<std::size_t>(n));
    const auto want = reference::asymgauss(s, 0.2, 0.1);
    EXPECT_TRUE(same_bits(fit(s, 0.2, 0.1), want)) << n;
    auto in_place = s;
    const double scale = 0.2;
    const double offset = 0.1;
    const int junk[2] = {1, 2};
    // The reserved third argument is non-null here and must not affect the result; input and
    // output are the same array.
    asymgauss(&n, in_place.data(), junk, &scale, &offset, in_place.data());
    EXPECT_TRUE(same_bits(in_place, want)) << n;
  }
}

}  // namespace
