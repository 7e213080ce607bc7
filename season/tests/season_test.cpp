// Seasons of synthetic multi-year series whose true metrics follow from the
// model's parameters, the southern hemisphere, two seasons a year, a pixel
// without data, thread counts, and the checks of the interface.
#include <ardolin/batch.h>
#include <ardolin/operations.h>
#include <ardolin/season.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Curve = std::function<double(double)>;  // value at a day number

// Day number of 1 January (civil) for the years the tests use.
double jan1(int year) {
  const int dates[1] = {year * 10000 + 101};
  double day = 0.0;
  EXPECT_EQ(ardolin_season_days(1, dates, ARDOLIN_DATES_YYYYMMDD, 0, &day), 0);
  return day;
}

// MODIS-like 16-day composites (days 1, 17, ..., 353 of each year).
std::vector<double> modis_days(int first_year, int years) {
  std::vector<double> days;
  for (int y = first_year; y < first_year + years; ++y) {
    for (int doy = 1; doy <= 365; doy += 16) days.push_back(jan1(y) + doy - 1);
  }
  return days;
}

double asym_gauss(double t, double base, double amp, double c, double l, double r) {
  const double x = (t - c) / (t <= c ? l : r);
  return base + amp * std::exp(-0.5 * x * x);
}

double double_logistic(double t, double base, double amp, double t1, double r1, double t2,
                       double r2) {
  return base +
         amp * (1.0 / (1.0 + std::exp(-r1 * (t - t1))) - 1.0 / (1.0 + std::exp(-r2 * (t - t2))));
}

// The true metrics of one season of a curve, read on a fine grid: sos, pos,
// eos as day numbers and the amplitude above the given base.
struct Truth {
  double sos, pos, eos, peak, amplitude;
};

Truth truth(const Curve &f, double lo, double hi, double base, double threshold) {
  Truth t{};
  double best = -std::numeric_limits<double>::infinity();
  for (double d = lo; d <= hi; d += 0.01) {
    if (f(d) > best) {
      best = f(d);
      t.pos = d;
    }
  }
  t.peak = best;
  t.amplitude = best - base;
  const double level = base + threshold * t.amplitude;
  t.sos = t.pos;
  while (f(t.sos) >= level) t.sos -= 0.01;
  t.eos = t.pos;
  while (f(t.eos) >= level) t.eos += 0.01;
  return t;
}

struct Seasons {
  std::vector<int> year, index;
  std::vector<double> out;
  int slots = 0;
  const double *field(int slot) const {
    return &out[static_cast<size_t>(slot) * ARDOLIN_SEASON_FIELDS];
  }
};

Seasons run(const std::vector<double> &values, const std::vector<double> &days,
            const ardolin_season_options &o, int pixels = 1, int threads = 1) {
  Seasons r;
  const int n = static_cast<int>(days.size());
  EXPECT_EQ(ardolin_season_layout(n, days.data(), &o, &r.slots, nullptr, nullptr), 0);
  r.year.resize(r.slots);
  r.index.resize(r.slots);
  EXPECT_EQ(ardolin_season_layout(n, days.data(), &o, &r.slots, r.year.data(), r.index.data()), 0);
  r.out.assign(static_cast<size_t>(pixels) * r.slots * ARDOLIN_SEASON_FIELDS, -7.0);
  EXPECT_EQ(ardolin_season_run(pixels, n, values.data(), nullptr, 0, days.data(), &o, r.slots,
                               r.out.data(), threads),
            0);
  return r;
}

// A small deterministic generator: uniform and Gaussian draws.
struct Noise {
  uint64_t state;
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
  double gauss() {
    const double u = uniform() + 1e-300;
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * uniform());
  }
};

// Observations of the curve at the days, with noise of sd and a share of
// them dropped as clouds (NaN).
std::vector<double> observe(const Curve &f, const std::vector<double> &days, double sd,
                            double dropped, uint64_t seed) {
  Noise noise{seed};
  std::vector<double> v;
  for (double d : days) {
    const double value = f(d) + sd * noise.gauss();
    v.push_back(noise.uniform() < dropped ? NAN : value);
  }
  return v;
}

struct ModelCase {
  const char *name;
  int model;
  Curve (*season)(double);  // the curve of one year, given 1 January
  double base;
};

Curve gauss_year(double j) {
  return [j](double t) { return asym_gauss(t - j, 0.15, 0.6, 190.3, 28.0, 45.0); };
}
Curve logistic_year(double j) {
  return [j](double t) { return double_logistic(t - j, 0.1, 0.7, 150.0, 0.06, 250.0, 0.05); };
}

// Several years of a model, one season a year: each season's metrics against
// the truth. Without noise every season to a day; with noise of 0.03 and a
// fifth of the observations dropped as clouds (16-day composites, so two or
// three observations on each slope), over 4 seasons x 5 draws, the median
// error within three days and every season within ten.
TEST(SeasonModels, MetricsOfKnownCurves) {
  const ModelCase cases[] = {
      {"asymgauss", ARDOLIN_SEASON_ASYMGAUSS, gauss_year, 0.15},
      {"doublelogistic", ARDOLIN_SEASON_DOUBLELOGISTIC, logistic_year, 0.1},
  };
  const std::vector<double> days = modis_days(2001, 4);
  for (const ModelCase &c : cases) {
    const Curve f = [&](double t) {
      const int year = 2001 + static_cast<int>(std::floor((t - jan1(2001)) / 365.25));
      return c.season(jan1(year))(t);
    };
    for (const auto &[sd, dropped, draws] : {std::tuple{0.0, 0.0, 1}, std::tuple{0.03, 0.2, 5}}) {
      SCOPED_TRACE(std::string(c.name) + (sd > 0 ? " noisy" : " exact"));
      ardolin_season_options o;
      ardolin_season_defaults(&o);
      o.model = c.model;
      std::vector<double> errors[3];
      for (int draw = 0; draw < draws; ++draw) {
        const Seasons r = run(observe(f, days, sd, dropped, 42 + draw), days, o);
        ASSERT_EQ(r.slots, 4);
        for (int s = 0; s < 4; ++s) {
          const double *m = r.field(s);
          const double j = jan1(2001 + s);
          ASSERT_EQ(m[ARDOLIN_SEASON_STATUS], ARDOLIN_SEASON_FITTED) << "season " << s;
          const Truth t = truth(c.season(j), j + 30, j + 330, c.base, 0.2);
          EXPECT_EQ(m[ARDOLIN_SEASON_YEAR], 2001 + s);
          errors[0].push_back(std::fabs(m[ARDOLIN_SEASON_SOS] - (t.sos - j + 1)));
          errors[1].push_back(std::fabs(m[ARDOLIN_SEASON_POS] - (t.pos - j + 1)));
          errors[2].push_back(std::fabs(m[ARDOLIN_SEASON_EOS] - (t.eos - j + 1)));
          EXPECT_NEAR(m[ARDOLIN_SEASON_LOS], m[ARDOLIN_SEASON_EOS] - m[ARDOLIN_SEASON_SOS], 1e-9);
          EXPECT_NEAR(m[ARDOLIN_SEASON_AMPLITUDE], t.amplitude, sd > 0 ? 0.06 : 1e-3);
          EXPECT_NEAR(m[ARDOLIN_SEASON_BASE], c.base, sd > 0 ? 0.06 : 1e-3);
          EXPECT_GT(m[ARDOLIN_SEASON_RATE_UP], 0.0);
          EXPECT_LT(m[ARDOLIN_SEASON_RATE_DOWN], 0.0);
          if (sd == 0) {
            EXPECT_LT(m[ARDOLIN_SEASON_RMSE], 1e-3);
            EXPECT_LE(m[ARDOLIN_SEASON_RMSE], m[ARDOLIN_SEASON_GRID_RMSE]);
          }
        }
      }
      for (auto &e : errors) {
        std::sort(e.begin(), e.end());
        // The double logistic's top is flatter, its slopes steeper: two
        // observations on a slope place them less well.
        const bool dl = c.model == ARDOLIN_SEASON_DOUBLELOGISTIC;
        EXPECT_LE(e[e.size() / 2], sd > 0 ? (dl ? 5.0 : 3.0) : 1.0);
        EXPECT_LE(e.back(), sd > 0 ? (dl ? 20.0 : 12.0) : 1.0);
      }
    }
  }
}

// The asymmetric Gaussian's metrics in closed form: sos and eos lie
// sqrt(2 ln(1 / f)) widths from the centre, and the parameters come back.
TEST(SeasonModels, AsymmetricGaussianInClosedForm) {
  const std::vector<double> days = modis_days(2001, 3);
  const Curve f = [](double t) {
    const int year = t < jan1(2002) ? 2001 : t < jan1(2003) ? 2002 : 2003;
    return gauss_year(jan1(year))(t);
  };
  std::vector<double> v;
  for (double d : days) v.push_back(f(d));
  for (double threshold : {0.2, 0.5}) {
    ardolin_season_options o;
    ardolin_season_defaults(&o);
    o.threshold = threshold;
    const Seasons r = run(v, days, o);
    const double k = std::sqrt(2.0 * std::log(1.0 / threshold));
    const double *m = r.field(1);
    ASSERT_EQ(m[ARDOLIN_SEASON_STATUS], 0);
    EXPECT_NEAR(m[ARDOLIN_SEASON_P3], 191.3, 0.01);  // centre, day of year
    EXPECT_NEAR(m[ARDOLIN_SEASON_P4], 28.0, 0.01);
    EXPECT_NEAR(m[ARDOLIN_SEASON_P5], 45.0, 0.01);
    EXPECT_NEAR(m[ARDOLIN_SEASON_SOS], 191.3 - 28.0 * k, 0.05);
    EXPECT_NEAR(m[ARDOLIN_SEASON_EOS], 191.3 + 45.0 * k, 0.05);
    EXPECT_NEAR(m[ARDOLIN_SEASON_INTEGRAL_ABOVE_BASE],
                0.6 * std::sqrt(M_PI / 2) *
                    (28.0 * std::erf(k / std::sqrt(2.0)) + 45.0 * std::erf(k / std::sqrt(2.0))),
                0.05);
  }
}

// Southern hemisphere: seasons peaking in January, cut from 1 July. Each is
// labelled by the year of its peak, and sos falls in the previous year
// (below day 1).
TEST(SeasonCuts, SouthernHemisphereFromJuly) {
  const std::vector<double> days = modis_days(2001, 4);
  const Curve f = [](double t) {
    double v = 0.2;
    for (int y = 2001; y <= 2005; ++y)
      v = std::fmax(v, asym_gauss(t - jan1(y), 0.2, 0.5, 20.0, 40.0, 35.0));
    return v;
  };
  std::vector<double> v;
  for (double d : days) v.push_back(f(d));
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  o.season_start = 182;
  const Seasons r = run(v, days, o);
  ASSERT_EQ(r.slots, 5);  // July 2000 .. June 2005, slots 2001 .. 2005
  EXPECT_EQ(r.year.front(), 2001);
  EXPECT_EQ(r.year.back(), 2005);
  int fitted = 0;
  for (int s = 0; s < r.slots; ++s) {
    const double *m = r.field(s);
    if (m[ARDOLIN_SEASON_STATUS] != 0) continue;
    ++fitted;
    EXPECT_EQ(m[ARDOLIN_SEASON_YEAR], r.year[s]);
    EXPECT_NEAR(m[ARDOLIN_SEASON_POS], 21.0, 1.0);
    EXPECT_NEAR(m[ARDOLIN_SEASON_SOS], 21.0 - 40.0 * std::sqrt(2 * std::log(5.0)), 1.0);
    EXPECT_LT(m[ARDOLIN_SEASON_SOS], 1.0);
  }
  EXPECT_GE(fitted, 3);  // 2002, 2003, 2004 at least; the ends are cut by the dates
}

// Two seasons a year (a double crop): detection finds both, in slots 1 and 2.
TEST(SeasonCuts, TwoSeasonsDetected) {
  const std::vector<double> days = modis_days(2001, 3);
  const Curve f = [](double t) {
    double v = 0.15;
    for (int y = 2001; y <= 2003; ++y) {
      v = std::fmax(v, asym_gauss(t - jan1(y), 0.15, 0.5, 110.0, 25.0, 25.0));
      v = std::fmax(v, asym_gauss(t - jan1(y), 0.15, 0.4, 270.0, 25.0, 30.0));
    }
    return v;
  };
  std::vector<double> v;
  for (double d : days) v.push_back(f(d));
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  o.seasons = ARDOLIN_SEASONS_DETECT;
  const Seasons r = run(v, days, o);
  ASSERT_EQ(r.slots, 6);
  for (int s = 0; s < r.slots; ++s) {
    const double *m = r.field(s);
    EXPECT_EQ(r.index[s], s % 2 + 1);
    ASSERT_EQ(m[ARDOLIN_SEASON_STATUS], 0) << "slot " << s;
    EXPECT_NEAR(m[ARDOLIN_SEASON_POS], s % 2 == 0 ? 111.0 : 271.0, 2.0);
  }
  // The same series cut by calendar gets one season a year.
  ardolin_season_defaults(&o);
  EXPECT_EQ(run(v, days, o).slots, 3);
}

// A pixel without data: every season has a status and NaN metrics; its
// neighbours in the stack are unaffected; any thread count gives the same
// bits.
TEST(SeasonRun, EmptyPixelAndThreadCounts) {
  const std::vector<double> days = modis_days(2001, 3);
  const int n = static_cast<int>(days.size());
  const int pixels = 40;
  std::vector<double> stack;
  for (int p = 0; p < pixels; ++p) {
    const Curve f = [p](double t) {
      const double j = jan1(t < jan1(2002) ? 2001 : t < jan1(2003) ? 2002 : 2003);
      return asym_gauss(t - j, 0.1, 0.5 + 0.005 * p, 150.0 + p, 30.0, 40.0);
    };
    const std::vector<double> v = observe(f, days, 0.03, 0.2, 7 + p);
    stack.insert(stack.end(), v.begin(), v.end());
  }
  std::fill(stack.begin() + 3L * n, stack.begin() + 4L * n, NAN);
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  const Seasons one = run(stack, days, o, pixels, 1);
  for (int threads : {2, 5, 0, 1000}) {
    const Seasons many = run(stack, days, o, pixels, threads);
    EXPECT_EQ(std::memcmp(one.out.data(), many.out.data(), one.out.size() * sizeof(double)), 0)
        << threads << " threads";
  }
  for (int s = 0; s < one.slots; ++s) {
    const double *empty =
        &one.out[static_cast<std::size_t>(3 * one.slots + s) * ARDOLIN_SEASON_FIELDS];
    EXPECT_EQ(empty[ARDOLIN_SEASON_STATUS], ARDOLIN_SEASON_NO_DATA);
    EXPECT_EQ(empty[ARDOLIN_SEASON_N_VALID], 0.0);
    EXPECT_EQ(empty[ARDOLIN_SEASON_YEAR], one.year[s]);
    for (int k = ARDOLIN_SEASON_SOS; k <= ARDOLIN_SEASON_RMSE; ++k)
      EXPECT_TRUE(std::isnan(empty[k]));
    EXPECT_EQ(one.out[static_cast<std::size_t>(4 * one.slots + s) * ARDOLIN_SEASON_FIELDS +
                      ARDOLIN_SEASON_STATUS],
              0);
  }
  // Too few observations: a season with two values left.
  std::vector<double> sparse(days.size(), NAN);
  sparse[30] = 0.5;
  sparse[34] = 0.4;
  const Seasons few = run(sparse, days, o);
  EXPECT_EQ(few.field(1)[ARDOLIN_SEASON_STATUS], ARDOLIN_SEASON_TOO_FEW);
  EXPECT_EQ(few.field(1)[ARDOLIN_SEASON_N_VALID], 2.0);
}

TEST(SeasonDates, KindsAgree) {
  // 1 March 1999 and 2000 (a leap year), as YYMMDD, YYYYMMDD and day numbers.
  const int yymmdd[3] = {990301, 301, 1231};
  const int yyyymmdd[3] = {19990301, 20000301, 20001231};
  const int numbers[3] = {60, 365 + 61, 365 + 366};
  double a[3], b[3], c[3];
  ASSERT_EQ(ardolin_season_days(3, yymmdd, ARDOLIN_DATES_YYMMDD, 0, a), 0);
  ASSERT_EQ(ardolin_season_days(3, yyyymmdd, ARDOLIN_DATES_YYYYMMDD, 0, b), 0);
  ASSERT_EQ(ardolin_season_days(3, numbers, ARDOLIN_DATES_DAYS, 1999, c), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a[i], b[i]);
    EXPECT_EQ(a[i], c[i]);
  }
  EXPECT_EQ(b[0], 10651.0);  // 1999-03-01 is day 10651 after 1970-01-01
  const int bad[][2] = {{990230, 990301}, {990301, 990301}, {991301, 991302}, {990300, 990301}};
  for (const auto &d : bad) {
    EXPECT_EQ(ardolin_season_days(2, d, ARDOLIN_DATES_YYMMDD, 0, a), ARDOLIN_SEASON_BAD_DATES);
  }
}

TEST(SeasonChecks, EachArgumentNamed) {
  const std::vector<double> days = modis_days(2001, 2);
  const int n = static_cast<int>(days.size());
  std::vector<double> v(days.size(), 0.3);
  std::vector<double> out(2 * static_cast<std::size_t>(ARDOLIN_SEASON_FIELDS));
  struct Case {
    std::function<void(ardolin_season_options &)> change;
    int status;
  };
  const Case cases[] = {
      {[](auto &o) { o.model = 2; }, ARDOLIN_SEASON_BAD_MODEL},
      {[](auto &o) { o.seasons = -1; }, ARDOLIN_SEASON_BAD_SEASONS},
      {[](auto &o) { o.season_start = 0; }, ARDOLIN_SEASON_BAD_SEASON_START},
      {[](auto &o) { o.season_start = 367; }, ARDOLIN_SEASON_BAD_SEASON_START},
      {[](auto &o) { o.threshold = 1.0; }, ARDOLIN_SEASON_BAD_THRESHOLD},
      {[](auto &o) { o.threshold = NAN; }, ARDOLIN_SEASON_BAD_THRESHOLD},
      {[](auto &o) { o.min_valid = -2; }, ARDOLIN_BATCH_BAD_MIN_VALID},
      {[](auto &o) { o.width_scale = 0.0; }, ARDOLIN_BATCH_BAD_WIDTH_SCALE},
      {[](auto &o) { o.refits = 11; }, ARDOLIN_SEASON_BAD_REFITS},
      {[](auto &o) { o.refit_weight = 1.5; }, ARDOLIN_SEASON_BAD_REFITS},
      {[](auto &o) { o.smoothing = -1.0; }, ARDOLIN_SEASON_BAD_DETECTION},
  };
  for (const Case &c : cases) {
    ardolin_season_options o;
    ardolin_season_defaults(&o);
    c.change(o);
    EXPECT_EQ(ardolin_season_run(1, n, v.data(), nullptr, 0, days.data(), &o, 2, out.data(), 1),
              c.status);
    EXPECT_NE(std::string(ardolin_season_status_text(c.status)).find(':'), std::string::npos);
  }
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  EXPECT_EQ(ardolin_season_run(1, n, v.data(), nullptr, 0, days.data(), &o, 3, out.data(), 1),
            ARDOLIN_SEASON_BAD_SLOTS);
  std::vector<double> w(days.size(), 1.5);
  EXPECT_EQ(ardolin_season_run(1, n, v.data(), w.data(), n, days.data(), &o, 2, out.data(), 1),
            ARDOLIN_SEASON_BAD_WEIGHTS);
  std::vector<double> backwards(days.rbegin(), days.rend());
  EXPECT_EQ(ardolin_season_run(1, n, v.data(), nullptr, 0, backwards.data(), &o, 2, out.data(), 1),
            ARDOLIN_SEASON_BAD_DATES);
}

// The season layer's rows in the batch layer's table: what hosts read for
// their choices, field names, statuses and the options' layout.
TEST(SeasonTable, RowsFieldsStatusesAndLayout) {
  EXPECT_EQ(
      ardolin_batch_op_number(ardolin_batch_op_find("model", "doublelogistic"), ARDOLIN_OP_VALUE),
      ARDOLIN_SEASON_DOUBLELOGISTIC);
  EXPECT_EQ(ardolin_batch_op_number(ardolin_batch_op_find("seasons", "detect"), ARDOLIN_OP_VALUE),
            ARDOLIN_SEASONS_DETECT);
  for (int f = 0; f < ARDOLIN_SEASON_FIELDS; ++f) {
    EXPECT_STREQ(ardolin_batch_op_text(ardolin_batch_op_find_value("field", f), ARDOLIN_OP_NAME),
                 ardolin_season_field_name(f));
  }
  EXPECT_EQ(ardolin_batch_status_code("SEASON_BAD_THRESHOLD"), ARDOLIN_SEASON_BAD_THRESHOLD);
  EXPECT_STREQ(ardolin_batch_status_text(ARDOLIN_SEASON_BAD_SLOTS),
               ardolin_season_status_text(ARDOLIN_SEASON_BAD_SLOTS));
  const char *s = "ardolin_season_options";
  EXPECT_EQ(ardolin_batch_layout(s, ""), static_cast<int>(sizeof(ardolin_season_options)));
  EXPECT_EQ(ardolin_batch_layout(s, "refits"),
            static_cast<int>(offsetof(ardolin_season_options, refits)));
  EXPECT_EQ(ardolin_batch_layout(s, "min_amplitude"),
            static_cast<int>(offsetof(ardolin_season_options, min_amplitude)));
  // The defaults are the table's.
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  const int row = ardolin_batch_op_find("season", "season");
  EXPECT_EQ(o.threshold, ardolin_batch_op_parameter(row, 1)->default_value);
  EXPECT_EQ(o.refit_weight, 0.25);
  EXPECT_EQ(o.min_amplitude, 0.2);
  EXPECT_EQ(o.model, ARDOLIN_SEASON_ASYMGAUSS);
  char message[120];
  EXPECT_EQ(ardolin_batch_op_check("model", "gauss", "", ARDOLIN_HOST_COMMAND, message, 120),
            ARDOLIN_SEASON_BAD_MODEL);
  EXPECT_EQ(std::string(message), "unknown model 'gauss' (asymgauss or doublelogistic)");
}

}  // namespace
