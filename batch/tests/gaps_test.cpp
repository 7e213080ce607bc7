// Gaps in the host's notation and the minimum-observation rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <random>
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
      {"bise", [](std::int64_t p, int n, const double *i, double *o, int g) { return ardolin_batch_bise(p, n, i, 3, o, g, 3); }},
      {"runavg", [](std::int64_t p, int n, const double *i, double *o, int g) { return ardolin_batch_runavg(p, n, i, 3, o, g, 3); }},
      {"savgol", [](std::int64_t p, int n, const double *i, double *o, int g) { return ardolin_batch_savgol(p, n, i, c5, 5, o, g, 3); }},
      {"gauss", [=](std::int64_t p, int n, const double *i, double *o, int g) { return ardolin_batch_gauss(p, n, i, 0.1, 0.02, min_valid, o, g, 3); }},
      {"asymgauss", [=](std::int64_t p, int n, const double *i, double *o, int g) { return ardolin_batch_asymgauss(p, n, i, 0.3, 0.0, min_valid, o, g, 3); }},
      {"sigmoid", [=](std::int64_t p, int n, const double *i, double *o, int g) { return ardolin_batch_sigmoid(p, n, i, 0.1, 0.6, min_valid, o, g, 3); }},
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
// with exactly min_valid goes to the core, as every series with 0 does.
TEST(Batch, MinValidDecidesBeforeTheFit) {
  const int n = 12;
  // Row 0: no observation (the nodata corner); row 1: three; row 2: all.
  std::vector<double> in(3 * std::size_t{n}, ARDOLIN_GAP);
  in[n + 2] = 0.4;
  in[n + 5] = 0.8;
  in[n + 9] = 0.3;
  for (int i = 0; i < n; ++i) in[2 * n + i] = 0.2 + 0.05 * i;
  in[2] = kNaN;  // NaN is missing with NaN gaps, and no observation either way
  for (const auto &[name, op] : operations(3)) {
    if (std::string(name) == "bise" || std::string(name) == "runavg" || std::string(name) == "savgol") continue;
    for (const int gaps : {ARDOLIN_GAPS_MARKER, ARDOLIN_GAPS_NAN}) {
      std::vector<double> got(in.size());
      ASSERT_EQ(op(3, n, in.data(), got.data(), gaps), 0) << name;
      for (int i = 0; i < n; ++i) {
        if (gaps == ARDOLIN_GAPS_NAN) {
          EXPECT_TRUE(std::isnan(got[i])) << name << " element " << i;
        } else {
          EXPECT_EQ(got[i], ARDOLIN_GAP) << name << " element " << i;
        }
      }
      // Rows with at least three observations are the core's own curves.
      std::vector<double> core(2 * std::size_t{n});
      std::vector<double> rows(in.begin() + n, in.end());
      const auto unlimited = operations(0);
      for (const auto &[other, free] : unlimited) {
        if (std::string(other) == name) {
          ASSERT_EQ(free(2, n, rows.data(), core.data(), ARDOLIN_GAPS_MARKER), 0);
        }
      }
      if (gaps == ARDOLIN_GAPS_NAN) {
        for (double &v : core) v = v == ARDOLIN_GAP ? kNaN : v;
      }
      EXPECT_TRUE(same_bits(std::vector<double>(got.begin() + n, got.end()), core)) << name;
    }
  }
  // One more than the row has: the row becomes a gap.
  std::vector<double> out(3 * std::size_t{n});
  ASSERT_EQ(ardolin_batch_asymgauss(3, n, in.data(), 0.3, 0, 4, out.data(), ARDOLIN_GAPS_MARKER, 1), 0);
  for (std::size_t i = n; i < 2 * std::size_t{n}; ++i) EXPECT_EQ(out[i], ARDOLIN_GAP) << i;
  EXPECT_NE(out[2 * std::size_t{n}], ARDOLIN_GAP);
}

}  // namespace
