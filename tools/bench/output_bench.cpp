// The ardolin command's cost over the computation itself: `ardolin bise
// --window 3` on an Int16 GeoTIFF stack (read, filter on every core, journal,
// Float64 GeoTIFF output), timed beside the reference a user would write by
// hand in the same run: GDAL reads the stack into memory and the batch layer
// filters it there, nothing written. The command is timed with its default
// output (strips compressed on every core) and with the outputs GDAL writes
// itself (DEFLATE and ZSTD with the floating-point predictor, compressed on
// the writing thread); the output's size is reported beside each. Each run
// writes a new file (the last one's is removed untimed).
//
// Usage: ardolin_output_bench [--size=COLSxROWSxPERIODS] [--tiled]
//                             [Google Benchmark flags]
// --tiled makes the input a tiled DEFLATE GeoTIFF instead of plain strips.
// At the end it checks that the default output is the same bytes for one
// thread and for every core, run after run.
#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_runs.hpp"
#include "gdal_setup.hpp"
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

// Seasonal NDVI x 10000 with noise and cloud drops (nodata -3000, scale
// 0.0001), written one band at a time.
void write_input(const std::string &path, const Size &s, bool tiled) {
  char **co = nullptr;
  if (tiled) {
    co = CSLSetNameValue(co, "COMPRESS", "DEFLATE");
    co = CSLSetNameValue(co, "TILED", "YES");
  }
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), s.cols, s.rows,
                               s.periods, GDT_Int16, co);
  CSLDestroy(co);
  if (ds == nullptr) throw std::runtime_error("cannot create " + path);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::int16_t> band(static_cast<std::size_t>(s.cols) *
                                 static_cast<std::size_t>(s.rows));
  for (int b = 0; b < s.periods; ++b) {
    for (std::size_t i = 0; i < band.size(); ++i) {
      const double col = static_cast<double>(i % static_cast<std::size_t>(s.cols)) / s.cols;
      const double peak = s.periods * (0.3 + 0.4 * col);
      double v = 0.2 + 0.55 * std::exp(-std::pow((b - peak) / (0.15 * s.periods), 2)) +
                 0.02 * (u(rng) - 0.5);
      if (u(rng) < 0.08) v *= 0.4;
      band[i] =
          u(rng) < 0.01 ? std::int16_t{-3000} : static_cast<std::int16_t>(std::lround(v * 1e4));
    }
    GDALRasterBandH h = GDALGetRasterBand(ds, b + 1);
    GDALSetRasterNoDataValue(h, -3000);
    GDALSetRasterScale(h, 0.0001);
    if (GDALRasterIO(h, GF_Write, 0, 0, s.cols, s.rows, band.data(), s.cols, s.rows, GDT_Int16, 0,
                     0) != CE_None) {
      throw std::runtime_error("cannot write " + path);
    }
  }
  GDALClose(ds);
}

// GDAL's read of the whole stack as the command reads it (all bands in one
// request, pixels after pixels), nodata to the gap marker and scaled, then
// one in-memory batch call.
void reference(const std::string &input, const Size &s, const ardolin::cli::SeriesOperation &op,
               std::vector<double> &in, std::vector<double> &out) {
  const char *const open_options[] = {"NUM_THREADS=ALL_CPUS", nullptr};
  GDALDatasetH ds =
      GDALOpenEx(input.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, open_options, nullptr);
  if (ds == nullptr) throw std::runtime_error("cannot open " + input);
  const auto n = static_cast<GSpacing>(s.periods);
  const GSpacing pixel = n * static_cast<GSpacing>(sizeof(double));
  if (GDALDatasetRasterIOEx(ds, GF_Read, 0, 0, s.cols, s.rows, in.data(), s.cols, s.rows,
                            GDT_Float64, s.periods, nullptr, pixel, pixel * s.cols, sizeof(double),
                            nullptr) != CE_None) {
    throw std::runtime_error("cannot read " + input);
  }
  GDALClose(ds);
  for (double &v : in) v = v == -3000.0 ? -1.0 : v * 0.0001;
  const std::int64_t pixels = static_cast<std::int64_t>(s.cols) * s.rows;
  op.apply(pixels, s.periods, in.data(), out.data(), 0);
}

std::map<std::string, double> seconds_of;

class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (!run.error_occurred && run.run_type == Run::RT_Aggregate &&
          run.aggregate_name == "median") {
        seconds_of[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

struct Output {
  std::string name;
  std::vector<std::string> creation;  // empty: the command's default
};

int run_bench(int argc, char **argv) {
  Size size;
  bool tiled = false;
  std::vector<char *> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--size=", 0) == 0) {
      if (!ardolin::cli::bench::parse_size(a, size, 3)) return 2;
    } else if (a == "--tiled") {
      tiled = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  // Medians of three by default; the flags given override it.
  std::string repetitions = "--benchmark_repetitions=3";
  rest.insert(rest.begin() + 1, repetitions.data());
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  GDALAllRegister();
  ardolin::cli::init_gdal();

  const fs::path dir =
      fs::temp_directory_path() / ("ardolin-output-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string input = (dir / "stack.tif").string();
  write_input(input, size, tiled);
  ardolin::cli::SeriesSettings settings;
  ardolin_batch_pipeline_defaults(&settings.pipeline);
  settings.pipeline.filter = ARDOLIN_FILTER_BISE;
  settings.pipeline.window = 3;
  settings.name = "bise";
  const auto bise = std::make_unique<ardolin::cli::SeriesOperation>(settings);
  const std::int64_t pixels = static_cast<std::int64_t>(size.cols) * size.rows;
  const std::string shape = size.text() + (tiled ? "/tiled-deflate-input" : "/strip-input");

  std::vector<double> in(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(size.periods));
  std::vector<double> out(in.size());
  once(benchmark::RegisterBenchmark(("reference/gdal_read+batch_bise/" + shape).c_str(),
                                    [&](benchmark::State &state) {
                                      for (auto _ : state) reference(input, size, *bise, in, out);
                                    }));

  const std::vector<Output> outputs = {
      {"command/parallel_strips_deflate", {}},
      {"command/gdal_deflate_one_thread", {"COMPRESS=DEFLATE", "NUM_THREADS=1"}},
      {"command/gdal_zstd_predictor3_one_thread",
       {"COMPRESS=ZSTD", "PREDICTOR=3", "NUM_THREADS=1"}},
  };
  std::map<std::string, std::uintmax_t> size_of;
  for (const Output &o : outputs) {
    const std::string path = (dir / (o.name.substr(8) + ".tif")).string();
    once(benchmark::RegisterBenchmark(
        (o.name + "/" + shape).c_str(), [&, o, path](benchmark::State &state) {
          ardolin::cli::RunOptions options;
          options.inputs = {input};
          options.output = path;
          options.quiet = true;
          options.overwrite = true;
          options.write.creation = o.creation;
          // The last run's output goes first, untimed: a run pays for
          // writing its output, not for the file system freeing the one
          // it replaces.
          std::error_code ec;
          fs::remove(path, ec);
          for (auto _ : state) ardolin::cli::run(*bise, options);
          size_of[o.name] = fs::file_size(path);
          state.counters["MB_out"] = static_cast<double>(fs::file_size(path)) / 1e6;
          count_pixels(state, pixels);
        }));
  }
  Collect reporter;
  run_all(reporter);

  const std::string ref = "reference/gdal_read+batch_bise/" + shape;
  if (seconds_of.count(ref) != 0) {
    std::printf("\n%-42s %9s %9s %9s\n", "median of the run", "seconds", "x ref", "MB out");
    std::printf("%-42s %9.3f %9.2f %9s\n", "GDAL read + batch bise (reference)", seconds_of[ref],
                1.0, "-");
    for (const Output &o : outputs) {
      const auto it = seconds_of.find(o.name + "/" + shape);
      if (it == seconds_of.end()) continue;
      std::printf("%-42s %9.3f %9.2f %9.1f\n", o.name.c_str(), it->second,
                  it->second / seconds_of[ref], static_cast<double>(size_of[o.name]) / 1e6);
    }
  }

  // The default output: the same bytes on one thread and on every core, and
  // when run again.
  int status = 0;
  std::string first;
  for (const int threads : {1, 0, 0}) {
    ardolin::cli::RunOptions options;
    options.inputs = {input};
    options.output = (dir / "determinism.tif").string();
    options.quiet = true;
    options.overwrite = true;
    options.threads = threads;
    ardolin::cli::run(*bise, options);
    const std::string bytes = bytes_of(options.output);
    if (first.empty()) {
      first = bytes;
    } else if (bytes != first) {
      std::fprintf(stderr, "the default output differs between runs or thread counts\n");
      status = 1;
    }
  }
  if (status == 0)
    std::printf("default output: the same bytes on 1 thread and on every core, twice\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    return run_bench(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ardolin_output_bench: %s\n", e.what());
    return 1;
  }
}
