// Speed of the batch layer: scaling of a stack over the persistent pool by
// thread count, and the cost of one call on a single series.
//
//   BM_AsymGauss/threads:T  asymgauss, width scale 0.1, pixels x 36
//   BM_Bise/threads:T       bise, window 3, pixels x 36
//   BM_OneSeries/...        one 36-value series per call, default threads
//
// Stack sizes come from the environment so that CI can run it tiny:
//   ARDOLIN_BENCH_FIT_PIXELS  series for the fit (default 200000)
//   ARDOLIN_BENCH_PIXELS      series for the filter (default 1000000)
// Every run's output is compared, bit for bit, with the one-thread result;
// a difference fails the benchmark. After the runs, the efficiency of each
// thread count (speed-up over one thread, divided by the thread count) is
// printed from the median and from the best times; on a shared machine run
// it with --benchmark_repetitions=3 --benchmark_enable_random_interleaving
// so that other work slows every thread count alike, and read the best.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ardolin/batch.h"

namespace {

constexpr int kPeriods = 36;

std::int64_t pixels_from(const char *name, std::int64_t fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char *end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value < 1) return -1;
  return value;
}

// Seasonal series, each its own: a phase, noise, cloud drops and gaps.
std::vector<double> stack(std::int64_t pixels) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> s(static_cast<std::size_t>(pixels) * kPeriods);
  for (std::int64_t p = 0; p < pixels; ++p) {
    const double phase = 6.283185307179586 * u(rng);
    for (int i = 0; i < kPeriods; ++i) {
      double v =
          0.45 + 0.3 * std::sin(6.283185307179586 * i / kPeriods + phase) + 0.05 * (u(rng) - 0.5);
      const double r = u(rng);
      if (r < 0.1) v *= 0.4 * u(rng);
      else if (r < 0.15) v = -1.0;
      s[static_cast<std::size_t>(p * kPeriods + i)] = v;
    }
  }
  return s;
}

using Batch = int (*)(std::int64_t, const double *, double *, int);

// Median seconds by benchmark and thread count, for the efficiency table.
std::map<std::string, std::map<int, std::vector<double>>> seconds;

void run(benchmark::State &state, const char *name, const char *size_variable,
         std::int64_t fallback, Batch op) {
  const std::int64_t pixels = pixels_from(size_variable, fallback);
  if (pixels < 1) {
    state.SkipWithError((std::string(size_variable) + " must be a positive integer").c_str());
    return;
  }
  const auto threads = static_cast<int>(state.range(0));
  static std::map<std::int64_t, std::vector<double>> inputs;
  static std::map<std::string, std::vector<double>> one_thread;
  auto &in = inputs[pixels];
  if (in.empty()) in = stack(pixels);
  auto &want = one_thread[name];
  if (want.empty()) {
    want.resize(in.size());
    if (op(pixels, in.data(), want.data(), 1) != ARDOLIN_BATCH_OK) {
      state.SkipWithError("the batch layer refused the stack");
      return;
    }
  }
  std::vector<double> got(in.size());
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    op(pixels, in.data(), got.data(), threads);
    benchmark::ClobberMemory();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    seconds[name][threads].push_back(took.count());
  }
  if (std::memcmp(got.data(), want.data(), got.size() * sizeof(double)) != 0) {
    state.SkipWithError("the result depends on the thread count");
    return;
  }
  state.counters["series/s"] =
      benchmark::Counter(static_cast<double>(pixels) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void every_thread_count(benchmark::internal::Benchmark *b) {
  const int cores = ardolin_batch_default_threads();
  for (int t = 1; t <= cores; ++t) b->Arg(t);
  b->ArgName("threads")->UseManualTime()->Unit(benchmark::kMillisecond);
}

void BM_AsymGauss(benchmark::State &state) {
  run(state, "asymgauss", "ARDOLIN_BENCH_FIT_PIXELS", 200000,
      [](std::int64_t p, const double *in, double *out, int t) {
        return ardolin_batch_asymgauss(p, kPeriods, in, 0.1, 0.0, 1, out, ARDOLIN_GAPS_NAN, t);
      });
}
BENCHMARK(BM_AsymGauss)->Apply(every_thread_count);

void BM_Bise(benchmark::State &state) {
  run(state, "bise", "ARDOLIN_BENCH_PIXELS", 1000000,
      [](std::int64_t p, const double *in, double *out, int t) {
        return ardolin_batch_bise(p, kPeriods, in, 3, out, ARDOLIN_GAPS_NAN, t);
      });
}
BENCHMARK(BM_Bise)->Apply(every_thread_count);

// One 36-value series per call with the default thread count, as a host
// calls it for a single pixel: checks, gap conversion, scheduling, core.
void BM_OneSeries(benchmark::State &state) {
  const auto in = stack(1);
  std::vector<double> out(in.size());
  const bool fit = state.range(0) == 1;
  for (auto _ : state) {
    const int status =
        fit ? ardolin_batch_asymgauss(1, kPeriods, in.data(), 0.1, 0.0, 1, out.data(),
                                      ARDOLIN_GAPS_NAN, 0)
            : ardolin_batch_bise(1, kPeriods, in.data(), 3, out.data(), ARDOLIN_GAPS_NAN, 0);
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_OneSeries)->ArgName("asymgauss")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A small stack (200 x 36) with the default thread count: a few chunks,
// a few threads woken.
void BM_SmallStack(benchmark::State &state) {
  const auto in = stack(200);
  std::vector<double> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ardolin_batch_bise(200, kPeriods, in.data(), 3, out.data(), ARDOLIN_GAPS_NAN, 0));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SmallStack)->Unit(benchmark::kMicrosecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double best(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

void print_efficiency() {
  for (const auto &[name, by_threads] : seconds) {
    const auto one = by_threads.find(1);
    if (one == by_threads.end()) continue;
    const double base_median = median(one->second);
    const double base_best = best(one->second);
    std::printf("\n%s: threads, runs, median s, efficiency, best s, efficiency\n", name.c_str());
    for (const auto &[t, times] : by_threads) {
      const double m = median(times);
      const double b = best(times);
      std::printf("%3d  %3zu  %9.4f  %5.3f  %9.4f  %5.3f\n", t, times.size(), m,
                  base_median / m / t, b, base_best / b / t);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_efficiency();
  return 0;
}
