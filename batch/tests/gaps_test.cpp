// Gaps in the host's notation and the minimum-observation rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "support.hpp"

namespace {

using testing_support::kNaN;
using testing_support::same_bits;

using Op = std::function<int(std::int64_t pixels, int n, const double *in, double *out, int gaps)>;

std::vector<std::pair<const char *, Op>> operations(int min_valid) {
  static const double c5[5] = {0.1, 0.2, 0.4, 0.2, 0.1};
  return {
      {"bise", [](std::int64_t p, int n, const double *i, double *o,
                  int g) { return ardolin_batch_bise(p, n, i, 3, o, g, 3); }},
      {"runavg", [](std::int64_t p, int n, const double *i, double *o,
                    int g) { return ardolin_batch_runavg(p, n, i, 3, o, g, 3); }},
      {"savgol", [](std::int64_t p, int n, const double *i, double *o,
                    int g) { return ardolin_batch_savgol(p, n, i, c5, 5, o, g, 3); }},
      {"gauss", [=](std::int64_t p, int n, const double *i, double *o,
                    int g) { return ardolin_batch_gauss(p, n, i, 0.1, 0.02, min_valid, o, g, 3); }},
      {"asymgauss",
       [=](std::int64_t p, int n, const double *i, double *o, int g) {
         return ardolin_batch_asymgauss(p, n, i, 0.3, 0.0, min_valid, o, g, 3);
       }},
      {"sigmoid",
       [=](std::int64_t p, int n, const double *i, double *o, int g) {
         return ardolin_batch_sigmoid(p, n, i, 0.1, 0.6, min_valid, o, g, 3);
       }},
  };
}

// With NaN gaps, a NaN reaches the core as the gap marker and every gap
// marker the core writes comes back as NaN.
TEST(Batch, NanGapsAreTheCoresMarkerInsideAndNanOutside) {
  std::mt19937_64 rng(11);
  const int pixels = 40;
  const int n = 30;
  std::vector<double> with_nan;
  for (int p = 0; p < pixels; ++p) {
    auto s = testing_support::random_series(rng, n, true);
    with_nan.insert(with_nan.end(), s.begin(), s.end());
  }
  std::vector<double> marked = with_nan;
  for (double &v : marked) v = std::isnan(v) ? ARDOLIN_GAP : v;
  for (const auto &[name, op] : operations(0)) {
    std::vector<double> want(marked.size());
    ASSERT_EQ(op(pixels, n, marked.data(), want.data(), ARDOLIN_GAPS_MARKER), 0) << name;
    for (double &v : want) v = v == ARDOLIN_GAP ? kNaN : v;
    std::vector<double> got(marked.size());
    ASSERT_EQ(op(pixels, n, with_nan.data(), got.data(), ARDOLIN_GAPS_NAN), 0) << name;
    EXPECT_TRUE(same_bits(got, want)) << name;
    for (double v : got) ASSERT_NE(v, ARDOLIN_GAP) << name;
  }
}

// A series with fewer than min_valid values > 0 is a gap everywhere; one
// with exactly min_valid goes to the core, as every series does with 0.
TEST(Batch, MinValidDecidesBeforeTheFit) {
  const std::size_t n = 12;
  // Row 0: no observation (the nodata corner, a NaN in it); row 1: three;
  // row 2: all twelve.
  std::vector<double> in(3 * n, ARDOLIN_GAP);
  in[2] = kNaN;
  in[n + 2] = 0.4;
  in[n + 5] = 0.8;
  in[n + 9] = 0.3;
  for (std::size_t i = 0; i < n; ++i) in[2 * n + i] = 0.2 + 0.05 * static_cast<double>(i);
  const auto rows = [&](const std::vector<double> &v, std::size_t r) {
    return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(r * n),
                               v.begin() + static_cast<std::ptrdiff_t>((r + 1) * n));
  };
  const std::vector<double> gaps_row(n, kNaN);
  const auto free_fits = operations(0);
  const auto limited_fits = operations(3);
  const auto stricter_fits = operations(4);
  for (std::size_t k = 3; k < free_fits.size(); ++k) {  // the fits
    const char *name = free_fits[k].first;
    std::vector<double> free(in.size());
    std::vector<double> three(in.size());
    std::vector<double> four(in.size());
    const int g = ARDOLIN_GAPS_NAN;
    ASSERT_EQ(free_fits[k].second(3, static_cast<int>(n), in.data(), free.data(), g), 0) << name;
    ASSERT_EQ(limited_fits[k].second(3, static_cast<int>(n), in.data(), three.data(), g), 0)
        << name;
    ASSERT_EQ(stricter_fits[k].second(3, static_cast<int>(n), in.data(), four.data(), g), 0)
        << name;
    // Without the rule the core draws a curve even where nothing was seen.
    EXPECT_FALSE(same_bits(rows(free, 0), gaps_row)) << name;
    EXPECT_TRUE(same_bits(rows(three, 0), gaps_row)) << name;
    EXPECT_TRUE(same_bits(rows(three, 1), rows(free, 1))) << name;
    EXPECT_TRUE(same_bits(rows(three, 2), rows(free, 2))) << name;
    EXPECT_TRUE(same_bits(rows(four, 1), gaps_row)) << name;
    EXPECT_TRUE(same_bits(rows(four, 2), rows(free, 2))) << name;
  }
  // With the gap marker the rule writes the marker.
  std::vector<double> out(in.size());
  ASSERT_EQ(ardolin_batch_sigmoid(3, static_cast<int>(n), in.data(), 0.1, 0.6, 1, out.data(),
                                  ARDOLIN_GAPS_MARKER, 1),
            0);
  EXPECT_EQ(rows(out, 0), std::vector<double>(n, ARDOLIN_GAP));
}

}  // namespace
