// The batch layer gives, for every pixel, exactly what one core call gives.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "support.hpp"

namespace {

using testing_support::same_bits;

// Compares batch calls with the core's own functions: series laid end to end go through one batch
// call and through one core call each, and both results go to same_bits, with no tolerance. The
// other tests pin the refused shapes and check unpacked quality words, dates, bit texts and years
// against literal values or the core's answers. The helper here draws the series one after another
// from the same generator, so pixel p starts at p * n, the layout the batch calls read.
std::vector<double> stack(std::mt19937_64 &rng, int pixels, int n) {
  std::vector<double> s;
  for (int p = 0; p < pixels; ++p) {
    const auto one = testing_support::random_series(rng, static_cast<std::size_t>(n));
    s.insert(s.end(), one.begin(), one.end());
  }
  return s;
}

TEST(Batch, EqualsOneCallPerSeries) {
  std::mt19937_64 rng(4);
  const int pixels = 37;
  const int n = 23;
  const auto in = stack(rng, pixels, n);
  const double coef[5] = {-0.0857, 0.3429, 0.4857, 0.3429, -0.0857};
  const int count = 5;
  const int window = 3;
  const double scale = 0.1;
  const double offset = 0.02;
  const double base = 0.1;
  const double amp = 0.6;
  struct Op {
    const char *name;
    std::function<int(double *, int)> batch;
    std::function<void(const double *, double *)> single;
  };
  // The fits pass a min_valid of 0 because the single core call has no such rule; a series
  // replaced by gaps would not match it. Marker gaps keep the values unconverted for the same
  // reason.
  const std::vector<Op> ops = {
      {"bise",
       [&](double *o, int t) {
         return ardolin_batch_bise(pixels, n, in.data(), window, o, ARDOLIN_GAPS_MARKER, t);
       },
       [&](const double *s, double *o) { bise(&n, s, &window, o); }},
      {"savgol",
       [&](double *o, int t) {
         return ardolin_batch_savgol(pixels, n, in.data(), coef, count, o, ARDOLIN_GAPS_MARKER, t);
       },
       [&](const double *s, double *o) { SavGol(&n, s, coef, &count, o); }},
      {"gauss",
       [&](double *o, int t) {
         return ardolin_batch_gauss(pixels, n, in.data(), scale, offset, 0, o, ARDOLIN_GAPS_MARKER,
                                    t);
       },
       [&](const double *s, double *o) { gauss(&n, s, nullptr, &scale, &offset, o); }},
      {"asymgauss",
       [&](double *o, int t) {
         return ardolin_batch_asymgauss(pixels, n, in.data(), scale, offset, 0, o,
                                        ARDOLIN_GAPS_MARKER, t);
       },
       [&](const double *s, double *o) { asymgauss(&n, s, nullptr, &scale, &offset, o); }},
      {"sigmoid",
       [&](double *o, int t) {
         return ardolin_batch_sigmoid(pixels, n, in.data(), base, amp, 0, o, ARDOLIN_GAPS_MARKER,
                                      t);
       },
       [&](const double *s, double *o) { sigmoid(&n, s, &base, &amp, o); }},
  };
  for (const auto &op : ops) {
    std::vector<double> want(in.size());
    for (int p = 0; p < pixels; ++p) {
      const auto at = static_cast<std::size_t>(p) * n;
      op.single(&in[at], &want[at]);
    }
    // The result must not depend on the thread count, including 0 and counts far above the 37
    // pixels there are to share out.
    for (int threads : {0, 1, 3, 64, 1 << 30}) {
      // The 9.0 filling makes an element that the batch call skipped show up as a difference.
      std::vector<double> got(in.size(), 9.0);
      ASSERT_EQ(op.batch(got.data(), threads), ARDOLIN_BATCH_OK) << op.name;
      EXPECT_TRUE(same_bits(got, want)) << op.name << " threads " << threads;
    }
  }
}

TEST(Batch, RejectsImpossibleShapes) {
  // One double stands in for whole arrays, so these calls must be refused before any element past
  // the first is touched.
  double x = 0.0;
  EXPECT_EQ(ardolin_batch_bise(-1, 3, &x, 3, &x, 0, 1), ARDOLIN_BATCH_BAD_SHAPE);
  EXPECT_EQ(ardolin_batch_bise(1, -3, &x, 3, &x, 0, 1), ARDOLIN_BATCH_BAD_SHAPE);
  EXPECT_EQ(ardolin_batch_gauss(2, 8, nullptr, 0.1, 0, 0, &x, 0, 1), ARDOLIN_BATCH_BAD_SHAPE);
  // With n = 1 the largest count is 2 * 1 - 1 = 1, so 3 is too many, and the weights are null as
  // well; both faults have the same status.
  EXPECT_EQ(ardolin_batch_savgol(1, 1, &x, nullptr, 3, &x, 0, 1), ARDOLIN_BATCH_BAD_COEFFICIENTS);
  // An empty stack is valid work with nothing to do, so null arrays are accepted when pixels is 0.
  EXPECT_EQ(ardolin_batch_bise(0, 3, nullptr, 3, nullptr, 0, 1), ARDOLIN_BATCH_OK);
  EXPECT_GE(ardolin_batch_default_threads(), 1);
}

TEST(Batch, QualityWordsAndDates) {
  // The -1 has every bit set and so gives each field its largest value: 1, 1 and 15. The day is
  // not simply the low four bits: 0x8001 gives 8 and 0x4008 gives 1.
  const std::vector<int> words = {0, 0x8001, 0x4008, -1};
  std::vector<int> land(4), cloud(4), day(4);
  ASSERT_EQ(ardolin_batch_decode(4, words.data(), land.data(), cloud.data(), day.data()), 0);
  EXPECT_EQ(land, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(cloud, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(day, (std::vector<int>{0, 8, 1, 15}));
  // As integers the dates lose their leading zeros: 301 is 2000-03-01 and 41231 is 2004-12-31.
  // March 1 is day 31 + 28 + 1 = 60 in 1999 but 61 in 2000, a leap year.
  const std::vector<int> dates = {990301, 301, 41231};
  std::vector<int> doy(3), days(3);
  ASSERT_EQ(ardolin_batch_dates(3, dates.data(), doy.data(), days.data(), 2), 0);
  EXPECT_EQ(doy, (std::vector<int>{60, 61, 366}));
  EXPECT_EQ(days, (std::vector<int>{365, 366, 366}));
}

TEST(Batch, BitTextAndYears) {
  const std::vector<int> words = {0, 1, 32768, 65536 + 3};
  // Each word owns 17 characters. The x filling means a missing terminator would make the string
  // comparison below run on and fail. The last word, 65539, does not fit in 16 bits.
  std::vector<char> text(words.size() * 17, 'x');
  ASSERT_EQ(ardolin_batch_bits(4, words.data(), text.data()), 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_STREQ(&text[i * 17], getBits(words[i])) << "word " << words[i];
  }
  // 81 and 80 lie on either side of the century rule, and 1900 and 2000 on either side of the
  // 400-year leap rule.
  const std::vector<int> years = {81, 80, 0, 1900, 2000, 2004, 2005};
  std::vector<int> full(years.size()), leap(years.size());
  ASSERT_EQ(ardolin_batch_full_year(7, years.data(), full.data(), 3), 0);
  ASSERT_EQ(ardolin_batch_is_leap(7, years.data(), leap.data(), 3), 0);
  for (std::size_t i = 0; i < years.size(); ++i) {
    EXPECT_EQ(full[i], getFullYear(years[i])) << years[i];
    EXPECT_EQ(leap[i], isLeap(years[i])) << years[i];
  }
  EXPECT_EQ(ardolin_batch_bits(-1, words.data(), text.data()), ARDOLIN_BATCH_BAD_SHAPE);
  EXPECT_EQ(ardolin_batch_is_leap(2, years.data(), nullptr, 1), ARDOLIN_BATCH_BAD_SHAPE);
}

}  // namespace
