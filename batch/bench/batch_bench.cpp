// Speed of the batch layer by thread count: series per second over a
// pixels x 36 stack. The stack size comes from the environment so that CI
// can run it tiny:
//   ARDOLIN_BENCH_PIXELS      series for the filters (default 1000000)
//   ARDOLIN_BENCH_FIT_PIXELS  series for the fits (default 20000)
// Every run's output is compared, bit for bit, with the one-thread result;
// a difference fails the benchmark.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ardolin/batch.h"

namespace {

constexpr int periods = 36;

std::int64_t pixels_from(const char *name, std::int64_t fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char *end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || value < 1) return -1;
  return value;
}

std::vector<double> stack(std::int64_t pixels) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> ndvi(0.1, 0.9);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> s(static_cast<std::size_t>(pixels) * periods);
  for (double &v : s) v = u(rng) < 0.1 ? -1.0 : ndvi(rng);
  return s;
}

using Batch = int (*)(std::int64_t, const std::vector<double> &, std::vector<double> &, int);

void run(benchmark::State &state, const char *size_variable, std::int64_t fallback, Batch op) {
  const std::int64_t pixels = pixels_from(size_variable, fallback);
  if (pixels < 1) {
    state.SkipWithError((std::string(size_variable) + " must be a positive integer").c_str());
    return;
  }
  const auto threads = static_cast<int>(state.range(0));
  const auto in = stack(pixels);
  std::vector<double> want(in.size());
  std::vector<double> got(in.size());
  if (op(pixels, in, want, 1) != ARDOLIN_BATCH_OK) {
    state.SkipWithError("the batch layer refused the stack");
    return;
  }
  for (auto _ : state) {
    op(pixels, in, got, threads);
    benchmark::DoNotOptimize(got.data());
    benchmark::ClobberMemory();
  }
  if (got != want) {
    state.SkipWithError("the result depends on the thread count");
    return;
  }
  state.counters["series/s"] = benchmark::Counter(
      static_cast<double>(pixels) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void thread_counts(benchmark::internal::Benchmark *b) {
  const int cores = ardolin_batch_default_threads();
  for (int t = 1; t < cores; t *= 2) b->Arg(t);
  b->Arg(cores);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void BM_Bise(benchmark::State &state) {
  run(state, "ARDOLIN_BENCH_PIXELS", 1000000,
      [](std::int64_t p, const std::vector<double> &in, std::vector<double> &out, int t) {
        return ardolin_batch_bise(p, periods, in.data(), 3, out.data(), ARDOLIN_GAPS_MARKER, t);
      });
}
BENCHMARK(BM_Bise)->Apply(thread_counts);

void BM_AsymGauss(benchmark::State &state) {
  run(state, "ARDOLIN_BENCH_FIT_PIXELS", 20000,
      [](std::int64_t p, const std::vector<double> &in, std::vector<double> &out, int t) {
        return ardolin_batch_asymgauss(p, periods, in.data(), 0.1, 0.0, 0, out.data(),
                                       ARDOLIN_GAPS_MARKER, t);
      });
}
BENCHMARK(BM_AsymGauss)->Apply(thread_counts);

}  // namespace

BENCHMARK_MAIN();
