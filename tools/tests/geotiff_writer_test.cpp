// The GeoTIFF writer that compresses strips on several threads: the same
// bytes for every thread count, blocks of rows that do not match the strips,
// the values and georeferencing read back through GDAL, and the layouts it
// leaves to GDAL.
#include "geotiff_writer.hpp"

#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "cli_support.hpp"
#include "open_stack.hpp"

namespace {

using cli_test::Raster;
using cli_test::TempDir;

// 53 x 131 pixels of 4 bands: GDAL stores four rows a strip, the last strip
// holds three.
Raster fixture() {
  Raster r;
  r.cols = 53;
  r.rows = 131;
  r.bands = 4;
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> v(-3000, 9000);
  r.values.resize(static_cast<std::size_t>(r.cols) * r.rows * r.bands);
  for (double &x : r.values) x = v(rng);
  return r;
}

// Writes values (pixels x bands, as the command hands them out) through the
// stack's default output in blocks of uneven heights.
void write_output(const ardolin::cli::Stack &stack, const std::string &path,
                  const std::vector<double> &values, int threads) {
  ardolin::cli::WriteOptions options;
  options.threads = threads;
  auto writer = stack.create_output(path, stack.periods(), ardolin::cli::ValueKind::real, options);
  const std::size_t row = static_cast<std::size_t>(stack.cols() * stack.periods());
  std::int64_t first = 0;
  for (std::int64_t height = 1; first < stack.rows(); height = height * 3 % 17 + 1) {
    const std::int64_t count = std::min(height, stack.rows() - first);
    const std::vector<double> block(values.begin() + static_cast<long>(first * row),
                                    values.begin() + static_cast<long>((first + count) * row));
    writer->write({first, count}, block);
    first += count;
  }
  writer->finish();
}

TEST(GeoTiffStripWriter, SameBytesForAnyThreadCountAndEveryValueReadBack) {
  TempDir dir;
  const Raster in = fixture();
  cli_test::write_tiff(dir / "in.tif", in);
  const auto stack = ardolin::cli::open_stack({dir / "in.tif"}, {});

  // Bit patterns a rounding or a reordering would change, and the gap marker.
  std::vector<double> values(in.values.size());
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (double &x : values) x = u(rng) < -0.9 ? -1.0 : std::exp(u(rng)) / 3.0;
  values[7] = std::numeric_limits<double>::quiet_NaN();

  std::string first;
  for (const int threads : {1, 2, 7}) {
    const std::string path = dir / ("out-" + std::to_string(threads) + ".tif");
    write_output(*stack, path, values, threads);
    const std::string bytes = cli_test::read_text(path);
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << threads << " threads";
  }

  const Raster out = cli_test::read_tiff(dir / "out-1.tif");
  ASSERT_EQ(out.cols, in.cols);
  ASSERT_EQ(out.rows, in.rows);
  ASSERT_EQ(out.bands, in.bands);
  for (int r = 0; r < in.rows; ++r) {
    for (int c = 0; c < in.cols; ++c) {
      const std::size_t pixel = static_cast<std::size_t>(r) * in.cols + c;
      for (int b = 0; b < in.bands; ++b) {
        const double want = values[pixel * in.bands + b];
        const double got = out.at(b, r, c);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(want), std::bit_cast<std::uint64_t>(got))
            << r << "," << c << " band " << b;
      }
    }
  }
  const Raster georeferenced = cli_test::read_tiff(dir / "in.tif");
  EXPECT_FALSE(out.wkt.empty());
  EXPECT_EQ(out.wkt, georeferenced.wkt);
  EXPECT_TRUE(std::equal(std::begin(out.transform), std::end(out.transform),
                         std::begin(georeferenced.transform)));
  EXPECT_TRUE(out.has_nodata);
  EXPECT_EQ(out.nodata, -1.0);
}

TEST(GeoTiffStripWriter, LeavesOtherLayoutsToGdal) {
  cli_test::init_gdal();
  TempDir dir;
  struct Case {
    const char *name;
    GDALDataType type;
    std::vector<const char *> options;
  };
  const Case cases[] = {
      {"predictor", GDT_Float64, {"COMPRESS=DEFLATE", "PREDICTOR=3"}},
      {"tiles", GDT_Float64, {"COMPRESS=DEFLATE", "TILED=YES"}},
      {"zstd", GDT_Float64, {"COMPRESS=ZSTD"}},
      {"float32", GDT_Float32, {"COMPRESS=DEFLATE"}},
      {"band_planes", GDT_Float64, {"COMPRESS=DEFLATE", "INTERLEAVE=BAND"}},
  };
  for (const Case &c : cases) {
    const std::string path = dir / (std::string(c.name) + ".tif");
    char **co = CSLSetNameValue(nullptr, "SPARSE_OK", "TRUE");
    for (const char *kv : c.options) co = CSLAddString(co, kv);
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 20, 9, 3, c.type, co);
    CSLDestroy(co);
    ASSERT_NE(ds, nullptr) << c.name;
    GDALClose(ds);
    const std::string before = cli_test::read_text(path);
    EXPECT_EQ(ardolin::cli::open_geotiff_strip_writer(path, 9, 20, 3, 1), nullptr) << c.name;
    EXPECT_EQ(cli_test::read_text(path), before) << c.name << ": the declined file was changed";
  }
}

}  // namespace
