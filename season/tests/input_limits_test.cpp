// What a run takes of its values and weights: one weight per value (an
// array of another length is refused before it is read), values within the
// magnitude the fit can square, and a season that varies too little for
// the fit marked so instead of handed back as its seed.
#include <ardolin/batch.h>
#include <ardolin/operations.h>
#include <ardolin/season.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Three years of 16-day composites from 1 January 2001 and a noiseless
// asymmetric Gaussian season in each (base 0.15, amplitude 0.6, peak on
// day 191), the same for every pixel.
struct Series {
  std::vector<double> days, values;
  int n = 0;
};

Series bells(int pixels, double scale) {
  Series s;
  const int first[1] = {20010101};
  double jan1 = 0.0;
  EXPECT_EQ(ardolin_season_days(1, first, ARDOLIN_DATES_YYYYMMDD, 0, &jan1), 0);
  for (int year = 0; year < 3; ++year) {
    for (int doy = 0; doy < 365; doy += 16) s.days.push_back(jan1 + 365.0 * year + doy);
  }
  s.n = static_cast<int>(s.days.size());
  for (int p = 0; p < pixels; ++p) {
    for (double d : s.days) {
      const double t = std::fmod(d - jan1, 365.0);
      const double x = (t - 190.0) / (t <= 190.0 ? 28.0 : 45.0);
      s.values.push_back(scale * (0.15 + 0.6 * std::exp(-0.5 * x * x)));
    }
  }
  return s;
}

int slots_of(const Series &s, const ardolin_season_options &o) {
  int slots = 0;
  EXPECT_EQ(ardolin_season_layout(s.n, s.days.data(), &o, &slots, nullptr, nullptr), 0);
  return slots;
}

struct WeightCase {
  const char *name;
  int pixels;
  bool weights;            // an array of weights, of weight_count doubles
  int periods_of_weights;  // weight_count in periods: n x this
  int extra;               // and this many more
  int status;
};

void PrintTo(const WeightCase &c, std::ostream *os) { *os << c.name; }

class SeasonWeightCount : public testing::TestWithParam<WeightCase> {};

// The weights are an array of exactly weight_count doubles on the heap, so
// a run that read past them would be caught by the address sanitizer.
TEST_P(SeasonWeightCount, OneWeightPerValue) {
  const WeightCase &c = GetParam();
  const Series s = bells(c.pixels, 1.0);
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  const int slots = slots_of(s, o);
  const int64_t count = static_cast<int64_t>(c.periods_of_weights) * s.n + c.extra;
  std::vector<double> weights(c.weights ? static_cast<std::size_t>(std::max<int64_t>(count, 1)) : 0,
                              1.0);
  std::vector<double> out(static_cast<std::size_t>(c.pixels) * slots * ARDOLIN_SEASON_FIELDS);
  EXPECT_EQ(ardolin_season_run(c.pixels, s.n, s.values.data(), c.weights ? weights.data() : nullptr,
                               count, s.days.data(), &o, slots, out.data(), 1),
            c.status);
  // The same through the by-address entry point, whose count is the length
  // of the vector R passes: 0 for none (R passes a vector of one then,
  // which is not read).
  int ints[5] = {o.model, o.seasons, o.season_start, o.min_valid, o.refits};
  double doubles[6] = {o.threshold, o.width_scale,  o.refit_weight,
                       o.smoothing, o.min_distance, o.min_amplitude};
  const int pixels = c.pixels, n = s.n, threads = 1;
  const int length = c.weights ? static_cast<int>(count) : 0;
  double none = 1.0;
  int status = 1;
  ardolin_season_run_byref(&pixels, &n, s.values.data(), c.weights ? weights.data() : &none,
                           &length, s.days.data(), ints, doubles, &slots, out.data(), &threads,
                           &status);
  EXPECT_EQ(status, length == 0 ? ARDOLIN_BATCH_OK : c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeasonWeightCount,
    testing::Values(
        WeightCase{"one_series", 1, true, 1, 0, ARDOLIN_BATCH_OK},
        WeightCase{"every_series", 4, true, 4, 0, ARDOLIN_BATCH_OK},
        WeightCase{"none", 4, false, 0, 0, ARDOLIN_BATCH_OK},
        WeightCase{"one_series_for_four", 4, true, 1, 0, ARDOLIN_SEASON_BAD_WEIGHT_COUNT},
        WeightCase{"one_short", 4, true, 4, -1, ARDOLIN_SEASON_BAD_WEIGHT_COUNT},
        WeightCase{"one_over", 4, true, 4, 1, ARDOLIN_SEASON_BAD_WEIGHT_COUNT},
        WeightCase{"a_count_without_weights", 4, false, 4, 0, ARDOLIN_SEASON_BAD_WEIGHT_COUNT},
        WeightCase{"weights_without_a_count", 4, true, 0, 0, ARDOLIN_SEASON_BAD_WEIGHT_COUNT}),
    [](const testing::TestParamInfo<WeightCase> &info) { return std::string(info.param.name); });

TEST(SeasonWeightRefusal, NamesWeights) {
  const std::string text = ardolin_season_status_text(ARDOLIN_SEASON_BAD_WEIGHT_COUNT);
  EXPECT_EQ(text.rfind("weights: ", 0), 0U) << text;
  EXPECT_EQ(ardolin_batch_status_code("SEASON_BAD_WEIGHT_COUNT"), ARDOLIN_SEASON_BAD_WEIGHT_COUNT);
  EXPECT_EQ(std::string(ardolin_batch_status_text(ARDOLIN_SEASON_BAD_WEIGHT_COUNT)), text);
}

struct ScaleCase {
  const char *name;
  double scale;
  int status;         // of the call
  int season_status;  // of every season, when the call is OK
};

void PrintTo(const ScaleCase &c, std::ostream *os) { *os << c.name; }

class SeasonScale : public testing::TestWithParam<ScaleCase> {};

// The same seasons at another scale: refused beyond the value limit,
// marked SMALL_RANGE below the least range, and otherwise the same days
// with base, amplitude and RMSE in proportion (RMSE finite).
TEST_P(SeasonScale, WithinTheFitsRange) {
  const ScaleCase &c = GetParam();
  const Series unit = bells(1, 1.0);
  const Series s = bells(1, c.scale);
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  const int slots = slots_of(s, o);
  std::vector<double> ref(static_cast<std::size_t>(slots) * ARDOLIN_SEASON_FIELDS);
  std::vector<double> out(ref.size());
  ASSERT_EQ(ardolin_season_run(1, unit.n, unit.values.data(), nullptr, 0, unit.days.data(), &o,
                               slots, ref.data(), 1),
            0);
  ASSERT_EQ(ardolin_season_run(1, s.n, s.values.data(), nullptr, 0, s.days.data(), &o, slots,
                               out.data(), 1),
            c.status);
  if (c.status != ARDOLIN_BATCH_OK) return;
  for (int k = 0; k < slots; ++k) {
    const double *f = &out[static_cast<std::size_t>(k) * ARDOLIN_SEASON_FIELDS];
    const double *r = &ref[static_cast<std::size_t>(k) * ARDOLIN_SEASON_FIELDS];
    ASSERT_EQ(r[ARDOLIN_SEASON_STATUS], ARDOLIN_SEASON_FITTED);
    EXPECT_EQ(f[ARDOLIN_SEASON_STATUS], c.season_status) << "season " << k;
    EXPECT_EQ(f[ARDOLIN_SEASON_N_VALID], r[ARDOLIN_SEASON_N_VALID]);
    if (c.season_status != ARDOLIN_SEASON_FITTED) {
      EXPECT_TRUE(std::isnan(f[ARDOLIN_SEASON_SOS]) && std::isnan(f[ARDOLIN_SEASON_RMSE]));
      continue;
    }
    for (int d : {ARDOLIN_SEASON_SOS, ARDOLIN_SEASON_POS, ARDOLIN_SEASON_EOS}) {
      EXPECT_NEAR(f[d], r[d], 0.01) << ardolin_season_field_name(d) << ", season " << k;
    }
    for (int v : {ARDOLIN_SEASON_BASE, ARDOLIN_SEASON_AMPLITUDE}) {
      EXPECT_NEAR(f[v] / c.scale, r[v], 1e-4) << ardolin_season_field_name(v);
    }
    EXPECT_TRUE(std::isfinite(f[ARDOLIN_SEASON_RMSE]));
    EXPECT_LE(f[ARDOLIN_SEASON_RMSE] / c.scale, r[ARDOLIN_SEASON_RMSE] + 1e-4);
  }
}

// The bells range over 0.6 x scale: 1.5e-3 varies by 9e-4, below the least
// range of 1e-3, 2e-3 by 1.2e-3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeasonScale,
    testing::Values(ScaleCase{"unit", 1.0, ARDOLIN_BATCH_OK, ARDOLIN_SEASON_FITTED},
                    ScaleCase{"e99", 1e99, ARDOLIN_BATCH_OK, ARDOLIN_SEASON_FITTED},
                    ScaleCase{"e101", 1e101, ARDOLIN_SEASON_BAD_VALUES, 0},
                    ScaleCase{"e160", 1e160, ARDOLIN_SEASON_BAD_VALUES, 0},
                    ScaleCase{"negative_e160", -1e160, ARDOLIN_SEASON_BAD_VALUES, 0},
                    ScaleCase{"range_1_2e_3", 2e-3, ARDOLIN_BATCH_OK, ARDOLIN_SEASON_FITTED},
                    ScaleCase{"range_9e_4", 1.5e-3, ARDOLIN_BATCH_OK, ARDOLIN_SEASON_SMALL_RANGE},
                    ScaleCase{"e_160", 1e-160, ARDOLIN_BATCH_OK, ARDOLIN_SEASON_SMALL_RANGE}),
    [](const testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });

// One value beyond the limit anywhere in the stack refuses the run, whatever
// its weight; infinities and NaN are missing values, not refused.
TEST(SeasonValueLimit, OneValueBeyondIt) {
  const int pixels = 3;
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  const struct {
    double value;
    int status;
  } cases[] = {{1e100, ARDOLIN_BATCH_OK},
               {-1e100, ARDOLIN_BATCH_OK},
               {HUGE_VAL, ARDOLIN_BATCH_OK},
               {-HUGE_VAL, ARDOLIN_BATCH_OK},
               {NAN, ARDOLIN_BATCH_OK},
               {1.0000000000000002e100, ARDOLIN_SEASON_BAD_VALUES},
               {-1e300, ARDOLIN_SEASON_BAD_VALUES}};
  for (const auto &c : cases) {
    Series s = bells(pixels, 1.0);
    const std::size_t at = 2 * static_cast<std::size_t>(s.n) + 7;  // in the third series
    s.values[at] = c.value;
    std::vector<double> weights(s.values.size(), 1.0);
    weights[at] = 0.0;
    const int slots = slots_of(s, o);
    std::vector<double> out(static_cast<std::size_t>(pixels) * slots * ARDOLIN_SEASON_FIELDS);
    EXPECT_EQ(ardolin_season_run(pixels, s.n, s.values.data(), weights.data(),
                                 static_cast<int64_t>(weights.size()), s.days.data(), &o, slots,
                                 out.data(), 1),
              c.status)
        << c.value;
  }
  const std::string text = ardolin_season_status_text(ARDOLIN_SEASON_BAD_VALUES);
  EXPECT_EQ(text.rfind("values: ", 0), 0U) << text;
  EXPECT_NE(text.find("1e100"), std::string::npos) << text;
}

}  // namespace
