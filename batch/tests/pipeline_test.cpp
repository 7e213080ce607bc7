// The pipeline gives, series by series, what its steps give one call at a
// time: scale and nodata, the quality mask by the core's decoders, the
// filter, min_valid on what the fit receives, the fit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "support.hpp"

namespace {

using testing_support::kNaN;
using testing_support::same_bits;

constexpr double kNodata = -3000;

// Both vectors run pixel by pixel: sample i of pixel p sits at p * n + i, so the 60 pixels of 24
// samples fill 1440 elements, and raw and quality share each index.
struct Stack {
  int pixels = 60;
  int n = 24;
  std::vector<double> raw, quality;
};

// The seed is fixed, and each sample takes four draws whichever branches it goes through, so
// changing a branch threshold does not shift the numbers that later samples receive.
Stack make_stack() {
  Stack s;
  std::mt19937_64 rng(21);
  std::uniform_real_distribution<double> u(0, 1);
  for (int p = 0; p < s.pixels; ++p) {
    for (int i = 0; i < s.n; ++i) {
      const double r = u(rng);
      // Int16 NDVI x 10000, nodata, NaN, and a pixel (0) without data.
      double v = std::round(4000 + 3000 * std::sin(i * 0.26 + p) + 800 * u(rng));
      if (p == 0 || r < 0.08) v = kNodata;
      else if (r < 0.1) v = kNaN;
      s.raw.push_back(v);
      const double q = u(rng);
      // Cloud and water flags, a word outside the int range, a NaN word.
      double word = static_cast<double>(static_cast<int>(u(rng) * 0x3FFF));
      // The word starts as 0 to 16382, which leaves bits 14 and 15 clear, so each addition sets
      // exactly one flag: 0x4000 for cloud, 0x8000 for water. Pixel 1 gets a flag on every sample,
      // cloud where q is below 0.15 and water elsewhere.
      if (q < 0.15) word += 0x4000;
      else if (q < 0.2 || p == 1) word += 0x8000;
      else if (q < 0.22) word = kNaN;
      else if (q < 0.23) word = 1e12;
      s.quality.push_back(word);
    }
  }
  return s;
}

// The steps one by one, through the separate entry points.
std::vector<double> by_steps(const Stack &s, const ardolin_batch_pipeline &p, int gaps) {
  std::vector<double> v(s.raw.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double r = s.raw[i];
    // Nodata is compared with the raw value, before scaling: -3000 becomes a gap, while 4000 at
    // scale 0.0001 becomes 0.4 plus the offset.
    v[i] =
        std::isnan(r) || (p.has_nodata && r == p.nodata) ? ARDOLIN_GAP : r * p.scale + p.add_offset;
  }
  if (p.mask != 0) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      const double q = s.quality[i];
      // Written as a negated range so that NaN, which fails both comparisons, is skipped along
      // with 1e12. Such a word leaves its value unmasked, and converting it to int would be
      // undefined behaviour.
      if (!(q >= -2147483648.0 && q <= 2147483647.0)) continue;
      const int word = static_cast<int>(q);
      int land = 0;
      int cloud = 0;
      EXPECT_EQ(ardolin_batch_decode(1, &word, &land, &cloud, nullptr), 0);
      if (((p.mask & ARDOLIN_MASK_CLOUD) && cloud == 1) ||
          ((p.mask & ARDOLIN_MASK_WATER) && land == 1)) {
        v[i] = ARDOLIN_GAP;
      }
    }
  }
  std::vector<double> f(v.size());
  // Gaps stay in marker form between the steps whatever form the caller asked for; only the last
  // step applies gaps. The branch without a fit relies on this when it looks for ARDOLIN_GAP.
  const int m = ARDOLIN_GAPS_MARKER;
  switch (p.filter) {
    case ARDOLIN_FILTER_BISE:
      EXPECT_EQ(ardolin_batch_bise(s.pixels, s.n, v.data(), p.window, f.data(), m, 1), 0);
      break;
    case ARDOLIN_FILTER_RUNAVG:
      EXPECT_EQ(ardolin_batch_runavg(s.pixels, s.n, v.data(), p.window, f.data(), m, 1), 0);
      break;
    case ARDOLIN_FILTER_SAVGOL:
      EXPECT_EQ(
          ardolin_batch_savgol(s.pixels, s.n, v.data(), p.coefficients, p.count, f.data(), m, 1),
          0);
      break;
    default:
      f = v;
  }
  std::vector<double> out(v.size());
  switch (p.fit) {
    case ARDOLIN_FIT_GAUSS:
      // The fit receives f, not v, so min_valid applies to the series as the filter left it.
      EXPECT_EQ(ardolin_batch_gauss(s.pixels, s.n, f.data(), p.width_scale, p.offset, p.min_valid,
                                    out.data(), gaps, 1),
                0);
      break;
    case ARDOLIN_FIT_ASYMGAUSS:
      EXPECT_EQ(ardolin_batch_asymgauss(s.pixels, s.n, f.data(), p.width_scale, p.offset,
                                        p.min_valid, out.data(), gaps, 1),
                0);
      break;
    case ARDOLIN_FIT_SIGMOID:
      EXPECT_EQ(ardolin_batch_sigmoid(s.pixels, s.n, f.data(), p.baseline, p.amplitude, p.min_valid,
                                      out.data(), gaps, 1),
                0);
      break;
    default:
      out = f;
      // With no fit there is no closing library call to turn markers into NaN, so it is done here;
      // for marker output f is already in the right form.
      if (gaps == ARDOLIN_GAPS_NAN)
        for (double &x : out) x = x == ARDOLIN_GAP ? kNaN : x;
  }
  return out;
}

TEST(Batch, PipelineEqualsItsStepsOneCallAtATime) {
  const Stack s = make_stack();
  // The weights sum to 1 but are not symmetric, so applying them in reverse order would change the
  // result.
  static const double c5[5] = {0.3, -0.1, 0.5, 0.35, -0.05};
  struct Case {
    const char *name;
    int mask, filter, fit, min_valid;
  };
  const Case cases[] = {
      {"scale only", 0, ARDOLIN_FILTER_NONE, ARDOLIN_FIT_NONE, 1},
      {"cloud, bise, asymgauss", ARDOLIN_MASK_CLOUD, ARDOLIN_FILTER_BISE, ARDOLIN_FIT_ASYMGAUSS, 1},
      {"both, runavg, gauss, min 12", ARDOLIN_MASK_CLOUD | ARDOLIN_MASK_WATER,
       ARDOLIN_FILTER_RUNAVG, ARDOLIN_FIT_GAUSS, 12},
      {"water, savgol, sigmoid", ARDOLIN_MASK_WATER, ARDOLIN_FILTER_SAVGOL, ARDOLIN_FIT_SIGMOID, 3},
      {"no filter, asymgauss, min 0", ARDOLIN_MASK_CLOUD, ARDOLIN_FILTER_NONE,
       ARDOLIN_FIT_ASYMGAUSS, 0},
  };
  for (const Case &c : cases) {
    ardolin_batch_pipeline p;
    // The defaults come first because p starts uninitialised and add_offset is not set below, yet
    // by_steps reads it.
    ardolin_batch_pipeline_defaults(&p);
    p.scale = 0.0001;
    p.has_nodata = 1;
    p.nodata = kNodata;
    p.mask = c.mask;
    p.filter = c.filter;
    p.window = 3;
    p.coefficients = c5;
    p.count = 5;
    p.fit = c.fit;
    p.width_scale = 0.3;
    p.offset = 0.05;
    p.baseline = 0.2;
    p.amplitude = 0.5;
    p.min_valid = c.min_valid;
    for (const int gaps : {ARDOLIN_GAPS_MARKER, ARDOLIN_GAPS_NAN}) {
      // The expected result is computed with one thread and serves both thread counts, so the run
      // must not depend on how the pixels are divided.
      const std::vector<double> want = by_steps(s, p, gaps);
      for (const int threads : {1, 4}) {
        // The 5.0 fill makes an element that the run leaves unwritten stand out in the comparison.
        std::vector<double> got(s.raw.size(), 5.0);
        ASSERT_EQ(ardolin_batch_pipeline_run(s.pixels, s.n, s.raw.data(), s.quality.data(), &p,
                                             got.data(), gaps, threads),
                  0)
            << c.name;
        // Bits are compared because NaN gaps never equal each other under ==.
        EXPECT_TRUE(same_bits(got, want)) << c.name << " gaps " << gaps << " threads " << threads;
      }
    }
  }
}

TEST(Batch, PipelineVerdicts) {
  const Stack s = make_stack();
  std::vector<double> out(s.raw.size());
  const auto run = [&](const ardolin_batch_pipeline &p, const double *quality) {
    return ardolin_batch_pipeline_run(s.pixels, s.n, s.raw.data(), quality, &p, out.data(),
                                      ARDOLIN_GAPS_NAN, 2);
  };
  ardolin_batch_pipeline p;
  ardolin_batch_pipeline_defaults(&p);
  EXPECT_EQ(
      ardolin_batch_pipeline_run(s.pixels, s.n, s.raw.data(), nullptr, nullptr, out.data(), 1, 1),
      ARDOLIN_BATCH_BAD_ARGUMENT);
  p.scale = 0;
  EXPECT_EQ(run(p, nullptr), ARDOLIN_BATCH_BAD_SCALE);
  // Restoring the defaults clears the zero scale, so the next verdict can come only from the mask.
  ardolin_batch_pipeline_defaults(&p);
  p.mask = ARDOLIN_MASK_CLOUD;
  EXPECT_EQ(run(p, nullptr), ARDOLIN_BATCH_BAD_MASK);
  p.mask = 4;
  // Quality words are supplied here, so the refusal is due to the mask value 4 and not to missing
  // words.
  EXPECT_EQ(run(p, s.quality.data()), ARDOLIN_BATCH_BAD_MASK);
  ardolin_batch_pipeline_defaults(&p);
  p.filter = 9;
  EXPECT_EQ(run(p, nullptr), ARDOLIN_BATCH_BAD_FILTER);
  p.filter = ARDOLIN_FILTER_BISE;
  p.window = 0;
  EXPECT_EQ(run(p, nullptr), ARDOLIN_BATCH_BAD_WINDOW);
  p.filter = ARDOLIN_FILTER_SAVGOL;
  // The window is still 0 from the check above, yet the verdict concerns the coefficients, which
  // still hold their defaults.
  EXPECT_EQ(run(p, nullptr), ARDOLIN_BATCH_BAD_COEFFICIENTS);
  ardolin_batch_pipeline_defaults(&p);
  p.fit = ARDOLIN_FIT_SIGMOID;
  p.baseline = 0;
  EXPECT_EQ(run(p, nullptr), ARDOLIN_BATCH_BAD_BASELINE);
  p.fit = 7;
  // The baseline is still 0, but the unknown fit is what gets reported.
  EXPECT_EQ(run(p, nullptr), ARDOLIN_BATCH_BAD_FIT);
  p.fit = ARDOLIN_FIT_GAUSS;
  p.min_valid = -2;
  EXPECT_EQ(run(p, nullptr), ARDOLIN_BATCH_BAD_MIN_VALID);
  // The window of an unchosen filter is not checked; in place is accepted.
  ardolin_batch_pipeline_defaults(&p);
  p.window = -5;
  // A copy is needed because s is const and the run overwrites its input.
  std::vector<double> here = s.raw;
  EXPECT_EQ(ardolin_batch_pipeline_run(s.pixels, s.n, here.data(), nullptr, &p, here.data(), 1, 2),
            0);
}

}  // namespace
