// What the command's benchmarks share: one timed run of a whole command,
// its rate in pixels, and reading an output back for the byte checks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace ardolin::cli::bench {

// A command's run is long and changes files: each is timed once, in seconds
// of the clock on the wall.
inline benchmark::internal::Benchmark *once(benchmark::internal::Benchmark *b) {
  return b->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
}

inline void count_pixels(benchmark::State &state, std::int64_t pixels) {
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(pixels) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// Runs every registered benchmark through reporter.
inline void run_all(benchmark::BenchmarkReporter &reporter) {
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

// A file's bytes (empty when it cannot be read).
inline std::string bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace ardolin::cli::bench
