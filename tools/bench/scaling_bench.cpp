// Scaling of the ardolin command's asymmetric Gaussian fit over a GeoTIFF
// stack: the whole run (read, fit on T threads, journal, GeoTIFF output) for
// one thread and for more, reported as pixels per second, with the speed-up
// over one thread at the end.
//
// Usage: ardolin_cli_bench [--size=COLSxROWSxPERIODS] [--threads=1,2,4,...]
//                          [--keep] [Google Benchmark flags]
// --keep leaves the stack and the outputs in the temporary folder.
// The default size is 1000x1000x36 and the default thread counts are 1 and
// every core.
#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ardolin/batch.h"
#include "bench_runs.hpp"
#include "ops.hpp"
#include "run.hpp"
#include "stack_size.hpp"

namespace fs = std::filesystem;

namespace {

using ardolin::cli::bench::bytes_of;
using ardolin::cli::bench::count_pixels;
using ardolin::cli::bench::once;
using ardolin::cli::bench::run_all;
using ardolin::cli::bench::Size;

// A seasonal NDVI x 10000 stack with noise and cloud drops, written band by
// band so that building it takes little memory.
void make_stack(const std::string &path, const Size &s) {
  GDALAllRegister();
  char **co = nullptr;
  co = CSLSetNameValue(co, "COMPRESS", "DEFLATE");
  co = CSLSetNameValue(co, "TILED", "YES");
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), s.cols, s.rows,
                               s.periods, GDT_Int16, co);
  CSLDestroy(co);
  if (ds == nullptr) throw std::runtime_error("cannot create " + path);
  // The fixed seed gives the same stack on every run of a given size, so timings can be compared
  // between runs.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::int16_t> band(static_cast<std::size_t>(s.cols) * s.rows);
  for (int b = 0; b < s.periods; ++b) {
    for (int r = 0; r < s.rows; ++r) {
      for (int c = 0; c < s.cols; ++c) {
        // The peak moves with the column: with 36 periods from 12.6 at the left edge to nearly
        // 23.4 at the right, so pixels of a row differ in their fit.
        const double centre = s.periods * (0.35 + 0.3 * c / s.cols);
        double v = 0.15 + 0.6 * std::exp(-std::pow((b - centre) / (0.12 * s.periods), 2));
        v += 0.03 * (u(rng) - 0.5);
        // About one value in ten falls to 30 percent, so a peak of 0.75 becomes 0.225. The lowest
        // stored value stays near 405, well clear of the nodata value -3000.
        if (u(rng) < 0.1) v *= 0.3;
        band[static_cast<std::size_t>(r) * s.cols + c] =
            static_cast<std::int16_t>(std::lround(v * 10000));
      }
    }
    GDALRasterBandH h = GDALGetRasterBand(ds, b + 1);
    GDALSetRasterNoDataValue(h, -3000);
    GDALSetRasterScale(h, 0.0001);
    if (GDALRasterIO(h, GF_Write, 0, 0, s.cols, s.rows, band.data(), s.cols, s.rows, GDT_Int16, 0,
                     0) != CE_None) {
      throw std::runtime_error("cannot write " + path);
    }
  }
  // Closing flushes the bands to disk; the runs open the file by its path afterwards.
  GDALClose(ds);
}

// Filled by Collect while the benchmarks run and read by run_bench afterwards. The key is the
// thread count as given, so the summary comes out in ascending order.
std::map<int, double> seconds_by_threads;

class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      // Failed runs have no usable time, and aggregates such as a mean or standard deviation would
      // overwrite the measured one.
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const auto at = name.find("threads:");
      if (at == std::string::npos) continue;
      // The 8 skips "threads:", and stoi stops at the first non-digit, so "threads:4/real_time"
      // gives 4. With repetitions the last one stays.
      seconds_by_threads[std::stoi(name.substr(at + 8))] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Returns 2 for a bad size, 1 when an output is missing or differs, otherwise 0; exceptions go to
// main. The own flags are taken out first, and the rest goes to Google Benchmark.
int run_bench(int argc, char **argv) {
  Size size;
  bool keep = false;
  std::vector<int> threads{1, ardolin_batch_default_threads()};
  std::vector<char *> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--size=", 0) == 0) {
      if (!ardolin::cli::bench::parse_size(a, size)) return 2;
    } else if (a == "--keep") {
      keep = true;
    } else if (a.rfind("--threads=", 0) == 0) {
      // A given list replaces the defaults, and its order decides which output becomes the
      // reference below. Text that is no number makes stoi throw.
      threads.clear();
      std::istringstream in(a.substr(10));
      std::string t;
      while (std::getline(in, t, ',')) threads.push_back(std::stoi(t));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());

  // The process id keeps benchmarks running at the same time out of each other's folder.
  const fs::path dir =
      fs::temp_directory_path() / ("ardolin-cli-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string input = (dir / "stack.tif").string();
  // Built once before any benchmark starts, so its cost is not in the timings.
  make_stack(input, size);
  ardolin::cli::SeriesSettings settings;
  ardolin_batch_pipeline_defaults(&settings.pipeline);
  settings.pipeline.fit = ARDOLIN_FIT_ASYMGAUSS;
  settings.pipeline.width_scale = 0.3;
  settings.name = "asymgauss";
  const auto fit = std::make_unique<ardolin::cli::SeriesOperation>(settings);
  // Widened before the multiplication: 50000 x 50000 pixels would overflow an int.
  const std::int64_t pixels = static_cast<std::int64_t>(size.cols) * size.rows;

  for (const int t : threads) {
    const std::string output = (dir / ("fit-" + std::to_string(t) + ".tif")).string();
    // The name must contain "threads:" and the count, because Collect reads the key back from it.
    // The body runs only in run_all, so t and output are copied, while input, fit and pixels
    // outlive it by reference.
    once(benchmark::RegisterBenchmark(
        ("asymgauss/" + std::to_string(size.cols) + "x" + std::to_string(size.rows) + "x" +
         std::to_string(size.periods) + "/threads:" + std::to_string(t))
            .c_str(),
        [&, t, output](benchmark::State &state) {
          ardolin::cli::RunOptions o;
          o.inputs = {input};
          o.output = output;
          o.threads = t;
          o.quiet = true;
          // Each iteration writes the same path again.
          o.overwrite = true;
          for (auto _ : state) {
            const auto stats = ardolin::cli::run(*fit, o);
            benchmark::DoNotOptimize(stats.pixels);
          }
          count_pixels(state, pixels);
        }));
  }
  Collect reporter;
  run_all(reporter);

  // Every thread count must give the same output, byte for byte.
  int status = 0;
  // The first output that is not empty, whatever its thread count, is what the later ones are
  // compared with.
  std::string reference;
  for (const int t : threads) {
    const std::string bytes = bytes_of(dir / ("fit-" + std::to_string(t) + ".tif"));
    if (bytes.empty()) {
      std::fprintf(stderr, "no output for %d threads\n", t);
      status = 1;
    } else if (reference.empty()) {
      reference = bytes;
    } else if (bytes != reference) {
      std::fprintf(stderr, "the output on %d threads differs from the first one\n", t);
      status = 1;
    }
  }
  const auto one = seconds_by_threads.find(1);
  // A list starting with 1 promises a baseline, so a missing time for it counts as a failure.
  if (one == seconds_by_threads.end() && !threads.empty() && threads.front() == 1) status = 1;
  for (const auto &[t, seconds] : seconds_by_threads) {
    // A count of 0 or less is reported as the default number of threads.
    const int effective = t > 0 ? t : ardolin_batch_default_threads();
    if (one != seconds_by_threads.end() && seconds > 0) {
      // For example, 12 s on one thread and 4 s on four give 3.00 x, which is 0.75 of the thread
      // count.
      const double speedup = one->second / seconds;
      std::printf("threads %d: %.2f s, speed-up %.2f x (%.2f of the thread count)\n", effective,
                  seconds, speedup, speedup / effective);
    }
  }
  // With an error code a failed removal does not throw, so the status found above is still
  // returned.
  std::error_code ec;
  if (keep) std::printf("kept the stack and the outputs in %s\n", dir.string().c_str());
  else fs::remove_all(dir, ec);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run_bench(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ardolin_cli_bench: %s\n", e.what());
    return 1;
  }
}
