// The season run on the batch layer's pool: a series gives the same bits
// run alone or inside a stack, on any thread count (a worker's workspace,
// reused from series to series, carries nothing over); the pool's threads
// persist from call to call; the library's version.
#include <ardolin/batch.h>
#include <ardolin/season.h>
#include <ardolin/season_version.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Three years of 10-day composites from 1 January 2001.
std::vector<double> ten_day_days() {
  const int date[1] = {20010101};
  double jan1 = 0.0;
  EXPECT_EQ(ardolin_season_days(1, date, ARDOLIN_DATES_YYYYMMDD, 0, &jan1), 0);
  std::vector<double> days;
  for (int i = 0; i < 3 * 36; ++i) days.push_back(jan1 + 5.0 + 10.0 * i);
  return days;
}

// pixels series, one or two seasons a year of varied shape, noise, and a
// share of clouds that grows from pixel to pixel (so every season has its
// own count of observations and the buffers change size from fit to fit);
// pixel 5 has no data at all. Weights in [0, 1].
struct Stack {
  std::vector<double> values, weights;
};

Stack make_stack(const std::vector<double> &days, std::size_t pixels) {
  Stack s;
  uint64_t state = 2024;
  auto uniform = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  for (std::size_t p = 0; p < pixels; ++p) {
    const double c = 120 + 3.0 * static_cast<double>(p);
    const double second = p % 3 == 0 ? 0.35 : 0.0;
    const double clouds = 0.6 * static_cast<double>(p) / static_cast<double>(pixels);
    for (double d : days) {
      const double t = std::fmod(d - days[0], 365.0);
      const double x = (t - c) / (t <= c ? 25.0 + static_cast<double>(p) : 40.0);
      const double y = (t - 290.0) / 20.0;
      const double v = 0.1 + 0.5 * std::exp(-0.5 * x * x) + second * std::exp(-0.5 * y * y) +
                       0.02 * (uniform() - 0.5);
      s.values.push_back(p == 5 || uniform() < clouds ? NAN : v);
      s.weights.push_back(uniform());
    }
  }
  return s;
}

struct RunCase {
  const char *name;
  int model;
  int seasons;
  bool weighted;
};

// Named in test output by its name (GoogleTest would otherwise print the
// struct's bytes, padding included).
void PrintTo(const RunCase &c, std::ostream *os) { *os << c.name; }

class SeasonPool : public testing::TestWithParam<RunCase> {};

TEST_P(SeasonPool, EachSeriesAsIfAlone) {
  const RunCase &c = GetParam();
  const std::vector<double> days = ten_day_days();
  const int n = static_cast<int>(days.size());
  const std::size_t pixels = 30;
  const Stack s = make_stack(days, pixels);
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  o.model = c.model;
  o.seasons = c.seasons;
  o.min_amplitude = 0.1;
  int slots = 0;
  ASSERT_EQ(ardolin_season_layout(n, days.data(), &o, &slots, nullptr, nullptr), 0);
  const auto stride = static_cast<std::size_t>(slots) * ARDOLIN_SEASON_FIELDS;
  const double *weights = c.weighted ? s.weights.data() : nullptr;
  std::vector<double> alone(pixels * stride);
  int fitted = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::size_t at = p * days.size();
    ASSERT_EQ(
        ardolin_season_run(1, n, s.values.data() + at, weights ? weights + at : nullptr,
                           weights ? n : 0, days.data(), &o, slots, alone.data() + p * stride, 1),
        0);
    for (std::size_t k = 0; k < stride; k += ARDOLIN_SEASON_FIELDS) {
      fitted += alone[p * stride + k + ARDOLIN_SEASON_STATUS] == 0;
    }
  }
  EXPECT_GE(fitted, static_cast<int>(pixels)) << "too few fitted seasons to show anything";
  for (int threads : {1, 3, 0, 1000}) {
    std::vector<double> stack(pixels * stride, -7.0);
    ASSERT_EQ(ardolin_season_run(static_cast<int64_t>(pixels), n, s.values.data(), weights,
                                 weights ? static_cast<int64_t>(pixels) * n : 0, days.data(), &o,
                                 slots, stack.data(), threads),
              0);
    for (std::size_t p = 0; p < pixels; ++p) {
      EXPECT_EQ(std::memcmp(stack.data() + p * stride, alone.data() + p * stride,
                            stride * sizeof(double)),
                0)
          << "pixel " << p << ", " << threads << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Options, SeasonPool,
    testing::Values(
        RunCase{"gauss_calendar", ARDOLIN_SEASON_ASYMGAUSS, ARDOLIN_SEASONS_CALENDAR, 0},
        RunCase{"logistic_calendar_weighted", ARDOLIN_SEASON_DOUBLELOGISTIC,
                ARDOLIN_SEASONS_CALENDAR, 1},
        RunCase{"gauss_detect_weighted", ARDOLIN_SEASON_ASYMGAUSS, ARDOLIN_SEASONS_DETECT, 1},
        RunCase{"logistic_detect", ARDOLIN_SEASON_DOUBLELOGISTIC, ARDOLIN_SEASONS_DETECT, 0}),
    [](const testing::TestParamInfo<RunCase> &info) { return std::string(info.param.name); });

long threads_of_this_process() {
  long count = 0;
  for ([[maybe_unused]] const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// The run takes the batch layer's persistent threads: after a run on three
// threads they are there, and further runs start none.
TEST(SeasonPoolThreads, PersistFromRunToRun) {
  const std::vector<double> days = ten_day_days();
  const int n = static_cast<int>(days.size());
  const std::size_t pixels = 64;
  const Stack s = make_stack(days, pixels);
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  int slots = 0;
  ASSERT_EQ(ardolin_season_layout(n, days.data(), &o, &slots, nullptr, nullptr), 0);
  std::vector<double> out(pixels * static_cast<std::size_t>(slots) * ARDOLIN_SEASON_FIELDS);
  auto run = [&] {
    return ardolin_season_run(static_cast<int64_t>(pixels), n, s.values.data(), nullptr, 0,
                              days.data(), &o, slots, out.data(), 3);
  };
  ASSERT_EQ(run(), 0);
  const long started = threads_of_this_process();
  EXPECT_GE(started, 3) << "the caller and two pool threads";
  for (int call = 0; call < 3; ++call) {
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(threads_of_this_process(), started) << "run " << call;
  }
}

TEST(SeasonVersion, LibraryHeaderAndProjectAgree) {
  EXPECT_STREQ(ardolin_season_version(), ARDOLIN_SEASON_VERSION);
  EXPECT_STREQ(ardolin_season_version(), ARDOLIN_PROJECT_VERSION);
  const std::string full = ardolin_season_version();
  const int length = static_cast<int>(full.size());
  const std::pair<int, std::string> cases[] = {{64, full},
                                               {length, full.substr(0, full.size() - 1)}};
  for (const auto &[capacity, want] : cases) {
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    char *text = buffer;
    ardolin_season_version_byref(&text, &capacity);
    EXPECT_EQ(std::string(buffer), want) << "capacity " << capacity;
    EXPECT_EQ(buffer[capacity], 'x') << "capacity " << capacity << ": wrote past the buffer";
  }
}

}  // namespace
