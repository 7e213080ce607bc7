// Season fits per second on one core: 36-period windows (a season year of
// 10-day composites), asymmetric Gaussian and double logistic, seeded by the
// grid search at width scale 0.1, with the default two envelope refits.
#include <ardolin/season.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kPeriods = 36;
constexpr int kSeries = 1024;

struct Stack {
  std::vector<double> days, values;
};

// kSeries distinct one-season series: 36 periods of 10 days, a curve whose
// centre, widths and height vary, noise of 0.03 and a fifth of the
// observations dropped as clouds.
Stack make_stack() {
  Stack s;
  const int date[1] = {20030101};
  double jan1 = 0;
  if (ardolin_season_days(1, date, ARDOLIN_DATES_YYYYMMDD, 0, &jan1) != 0) {
    throw std::runtime_error("dates");
  }
  for (int i = 0; i < kPeriods; ++i) s.days.push_back(jan1 + 5 + 10 * i);
  uint64_t state = 12345;
  auto uniform = [&]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  };
  for (int p = 0; p < kSeries; ++p) {
    const double c = 150 + 80 * uniform();
    const double l = 20 + 30 * uniform();
    const double r = 20 + 40 * uniform();
    const double a = 0.3 + 0.5 * uniform();
    for (int i = 0; i < kPeriods; ++i) {
      const double t = 5 + 10 * i;
      const double x = (t - c) / (t <= c ? l : r);
      const double noise = 0.03 * std::sqrt(-2 * std::log(uniform() + 1e-300)) *
                           std::cos(6.283185307179586 * uniform());
      s.values.push_back(uniform() < 0.2 ? NAN : 0.1 + a * std::exp(-0.5 * x * x) + noise);
    }
  }
  return s;
}

void season_fits(benchmark::State &state, int model) {
  const Stack s = make_stack();
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  o.model = model;
  o.width_scale = 0.1;
  int slots = 0;
  if (ardolin_season_layout(kPeriods, s.days.data(), &o, &slots, nullptr, nullptr) != 0 ||
      slots != 1) {
    state.SkipWithError("layout");
    return;
  }
  std::vector<double> out(static_cast<size_t>(kSeries) * ARDOLIN_SEASON_FIELDS);
  for (auto _ : state) {
    if (ardolin_season_run(kSeries, kPeriods, s.values.data(), nullptr, 0, s.days.data(), &o, slots,
                           out.data(), 1) != 0) {
      state.SkipWithError("run");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  int fitted = 0;
  for (int p = 0; p < kSeries; ++p) {
    fitted += out[static_cast<size_t>(p) * ARDOLIN_SEASON_FIELDS + ARDOLIN_SEASON_STATUS] == 0;
  }
  if (fitted < kSeries * 9 / 10) state.SkipWithError("fewer than nine in ten seasons fitted");
  state.counters["fits_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSeries, benchmark::Counter::kIsRate);
  state.counters["fitted"] = fitted;
}

BENCHMARK_CAPTURE(season_fits, asymgauss, ARDOLIN_SEASON_ASYMGAUSS)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(season_fits, doublelogistic, ARDOLIN_SEASON_DOUBLELOGISTIC)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
