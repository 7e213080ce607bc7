// Times the library's series operations on seeded, realistic vegetation-index
// series, through the exported C interface as a host calls it. Each fit runs
// beside the straightforward grid search (tests/reference/fits.hpp, the
// oracle of the tests), so that its speed-up is a ratio of one run; each
// filter runs beside a plain copy of the series. Every benchmark cycles over
// a pool of at least 4096 different series, as a raster stack hands them
// over: with a handful of series the branch predictor learns them and the
// figures flatter the code. It checks its last result after the timed loop
// and fails loudly (SkipWithError) when the setup or the result is wrong.
//
// Names: <operation>/<kind>/<n>, kind "fast" (the library) or "direct"
// (straightforward evaluation). The fits run at width scale 0.1 under their
// own names and at 0.3 as "<fit>@0.3"; bench/table.py turns the output into
// a table.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "reference/fits.hpp"

namespace {

// Different series cycled through per benchmark, and the most doubles a pool
// may hold: a longer series makes the pool windows of one long seeded stream,
// each starting further along it.
constexpr std::size_t kPool = 4096;
constexpr std::size_t kPoolDoubles = std::size_t{1} << 23;

// Parameters of the demo host: the fits' offset, the logistic baseline and
// amplitude, the filter windows.
constexpr double kOffset = 0.0;
constexpr double kBaseline = 0.2;
constexpr double kAmplitude = 0.55;
constexpr int kWindow = 5;
constexpr double kSavGol7[7] = {-2.0 / 21, 3.0 / 21, 6.0 / 21, 7.0 / 21,
                                6.0 / 21,  3.0 / 21, -2.0 / 21};

// One growing season per year of 23 composites (at most one year for the
// shorter series), with noise, cloud drops, gap markers and zeros.
std::vector<double> realistic_series(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.02);
  const double base = 0.15 + 0.1 * u(rng);
  const double amp = 0.4 + 0.3 * u(rng);
  const double peak = 0.3 + 0.4 * u(rng);  // fraction of the year
  const double width = 0.08 + 0.08 * u(rng);
  const double per_year = n < 23 ? static_cast<double>(n) : 23.0;
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = std::fmod(static_cast<double>(i) / per_year, 1.0);
    const double z = (t - peak) / width;
    double v = base + amp * std::exp(-0.5 * z * z) + noise(rng);
    const double r = u(rng);
    if (r < 0.10) v *= 0.2 + 0.5 * u(rng);  // cloud
    else if (r < 0.14) v = -1.0;            // gap marker
    else if (r < 0.15) v = 0.0;
    s[i] = v;
  }
  return s;
}

// kPool series of length n: series k starts at data + k * stride.
struct Pool {
  std::size_t n = 0;
  std::size_t stride = 0;
  std::vector<double> data;
  std::vector<double> out;

  [[nodiscard]] const double *series(std::size_t k) const { return data.data() + k * stride; }
  [[nodiscard]] std::vector<double> copy(std::size_t k) const { return {series(k), series(k) + n}; }
};

Pool make_pool(std::size_t n) {
  Pool p;
  p.n = n;
  if (kPool * n <= kPoolDoubles) {  // kPool series, each with its own season
    p.stride = n;
    p.data.reserve(kPool * n);
    for (std::size_t k = 0; k < kPool; ++k) {
      const auto s = realistic_series(n, 1000 * n + k);
      p.data.insert(p.data.end(), s.begin(), s.end());
    }
  } else {  // windows of a stream of ten-year records
    constexpr std::size_t kRecord = 230;
    p.stride = (kPoolDoubles - n) / (kPool - 1);
    const std::size_t total = n + (kPool - 1) * p.stride;
    p.data.reserve(total + kRecord);
    for (std::uint64_t seed = 0; p.data.size() < total; ++seed) {
      const auto s = realistic_series(kRecord, 7000000 + seed);
      p.data.insert(p.data.end(), s.begin(), s.end());
    }
  }
  p.out.assign(n, 12345.0);
  return p;
}

bool same_bits(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

void set_rate(benchmark::State &state) {
  state.counters["series_per_s"] =
      benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// --- fits ---------------------------------------------------------------

enum class Fit { gauss, asymgauss, sigmoid };

std::vector<double> direct_fit(Fit fit, double scale, const std::vector<double> &s) {
  switch (fit) {
    case Fit::gauss:
      return reference::gauss(s, scale, kOffset);
    case Fit::asymgauss:
      return reference::asymgauss(s, scale, kOffset);
    case Fit::sigmoid:
      return reference::sigmoid(s, kBaseline, kAmplitude);
  }
  return {};
}

double *fast_fit(Fit fit, double scale, const int *n, const double *s, double *out) {
  const double offset = kOffset;
  const double base = kBaseline;
  const double amp = kAmplitude;
  switch (fit) {
    case Fit::gauss:
      return gauss(n, s, nullptr, &scale, &offset, out);
    case Fit::asymgauss:
      return asymgauss(n, s, nullptr, &scale, &offset, out);
    case Fit::sigmoid:
      return sigmoid(n, s, &base, &amp, out);
  }
  return nullptr;
}

void BM_fit_fast(benchmark::State &state, Fit fit, double scale) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto pool = make_pool(n);
  const int len = static_cast<int>(n);
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fast_fit(fit, scale, &len, pool.series(k), pool.out.data()));
    benchmark::ClobberMemory();
    k = (k + 1) % kPool;
  }
  // The last call's series was series k - 1: its result must be the
  // straightforward one, bit for bit.
  if (!same_bits(pool.out, direct_fit(fit, scale, pool.copy((k + kPool - 1) % kPool)))) {
    state.SkipWithError("fast fit differs from the straightforward evaluation");
  }
  set_rate(state);
}

void BM_fit_direct(benchmark::State &state, Fit fit, double scale) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto pool = make_pool(n);
  std::size_t k = 0;
  std::vector<double> result;
  for (auto _ : state) {
    result = direct_fit(fit, scale, pool.copy(k));
    benchmark::DoNotOptimize(result.data());
    benchmark::ClobberMemory();
    k = (k + 1) % kPool;
  }
  if (result.size() != n) state.SkipWithError("straightforward fit gave no curve");
  set_rate(state);
}

// --- filters ------------------------------------------------------------

enum class Filter { bise, run_avg, sav_gol, copy };

void BM_filter(benchmark::State &state, Filter filter) {
  const auto n = static_cast<std::size_t>(state.range(0));
  auto pool = make_pool(n);
  const int len = static_cast<int>(n);
  const int window = kWindow;
  const int count = 7;
  std::size_t k = 0;
  for (auto _ : state) {
    const double *s = pool.series(k);
    double *out = pool.out.data();
    switch (filter) {
      case Filter::bise:
        benchmark::DoNotOptimize(bise(&len, s, &window, out));
        break;
      case Filter::run_avg:
        benchmark::DoNotOptimize(runAVG(&len, s, &window, out));
        break;
      case Filter::sav_gol:
        benchmark::DoNotOptimize(SavGol(&len, s, kSavGol7, &count, out));
        break;
      case Filter::copy:
        std::memcpy(out, s, n * sizeof(double));
        break;
    }
    benchmark::ClobberMemory();
    k = (k + 1) % kPool;
  }
  // Every element written: nothing of the sentinel fill is left.
  for (double v : pool.out) {
    if (std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(12345.0)) {
      state.SkipWithError("filter left an output element unwritten");
      break;
    }
  }
  set_rate(state);
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(n) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// --- quality words and dates ---------------------------------------------

// Each call decodes one value; a benchmark of length n decodes the n quality
// words (or dates) of one series, the way a host walks a pixel's record.
enum class Cells { quality, dates };

void BM_cells(benchmark::State &state, Cells cells) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 rng(n);
  std::vector<int> values(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (cells == Cells::quality) {
      values[i] = static_cast<int>(rng() & 0xFFFFU);
    } else {  // YYMMDD dates of 16-day composites from 2000 on
      values[i] = static_cast<int>((i / 23) % 100) * 10000 +
                  static_cast<int>(1 + (i % 23) / 2) * 100 + 1 + static_cast<int>(i % 28);
    }
  }
  std::vector<int> a(n, -1), b(n, -1), c(n, -1);
  for (auto _ : state) {
    for (std::size_t i = 0; i < n; ++i) {
      if (cells == Cells::quality) {
        getLandWater(&values[i], &a[i]);
        getCloudmask(&values[i], &b[i]);
        getDayNo(&values[i], &c[i]);
      } else {
        date2doy(&values[i], &a[i]);
        getDaysCount(&values[i], &b[i]);
      }
    }
    benchmark::ClobberMemory();
  }
  for (std::size_t i = 0; i < n; ++i) {
    const bool ok = cells == Cells::quality
                        ? (a[i] == ((values[i] >> 15) & 1) && b[i] == ((values[i] >> 14) & 1) &&
                           c[i] >= 0 && c[i] <= 15)
                        : (a[i] >= 1 && a[i] <= 366 && (b[i] == 365 || b[i] == 366));
    if (!ok) {
      state.SkipWithError("decoded value out of range");
      break;
    }
  }
  set_rate(state);
  state.counters["ns_per_element"] = benchmark::Counter(
      static_cast<double>(n) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void register_all() {
  const std::vector<std::int64_t> fit_lengths = {23, 36, 46, 108, 365};
  const std::vector<std::int64_t> filter_lengths = {23, 36, 46, 108, 365, 10000, 1000000};
  // The logistic fit has no width scale.
  struct FitCase {
    const char *name;
    Fit fit;
    double scale;
  };
  const FitCase fits[] = {{"gauss", Fit::gauss, 0.1},
                          {"gauss@0.3", Fit::gauss, 0.3},
                          {"asymgauss", Fit::asymgauss, 0.1},
                          {"asymgauss@0.3", Fit::asymgauss, 0.3},
                          {"sigmoid", Fit::sigmoid, 0.0}};
  for (const auto &[name, fit, scale] : fits) {
    for (auto n : fit_lengths) {
      benchmark::RegisterBenchmark((std::string(name) + "/fast").c_str(), BM_fit_fast, fit, scale)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((std::string(name) + "/direct").c_str(), BM_fit_direct, fit,
                                   scale)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  const std::pair<const char *, Filter> filters[] = {{"bise", Filter::bise},
                                                     {"runAVG", Filter::run_avg},
                                                     {"SavGol", Filter::sav_gol},
                                                     {"copy", Filter::copy}};
  for (const auto &[name, filter] : filters) {
    for (auto n : filter_lengths) {
      const char *kind = filter == Filter::copy ? "/plain" : "/fast";
      benchmark::RegisterBenchmark((std::string(name) + kind).c_str(), BM_filter, filter)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (auto n : fit_lengths) {
    benchmark::RegisterBenchmark("quality/fast", BM_cells, Cells::quality)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("dates/fast", BM_cells, Cells::dates)
        ->Arg(n)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
