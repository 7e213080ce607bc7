/*
 * Opens one raster with many bands, or a list of single-band rasters, through GDAL and serves them
 * as one stack whose periods are the bands in order. open_rasters checks the files, describes
 * their bands and hands the dataset handles to a RasterStack, which closes them when destroyed.
 * Block and pixel reads meet in read_window, which holds a mutex while it fetches stored values as
 * doubles and converts them in place. The first dataset and the band descriptions also serve as
 * the model for raster output.
 */
#include "raster_input.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>

#include "ardolin/ardolin.h"
#include "files.hpp"
#include "gdal_setup.hpp"
#include "raster_output.hpp"

namespace ardolin::cli {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Why a read of a window failed. Inputs are decoded on GDAL's own threads,
// whose errors never reach the caller's thread; when the caller saw none,
// the window is read again on this thread alone, once, for the message.
std::string read_failure(GDALDatasetH ds, int x, int y, int w, int h) {
  const char *msg = CPLGetLastErrorMsg();
  if (msg != nullptr && *msg != '\0') return msg;
  const char *const one_thread[] = {"NUM_THREADS=1", nullptr};
  GDALDatasetH again = GDALOpenEx(GDALGetDescription(ds), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                  nullptr, one_thread, nullptr);
  if (again == nullptr) return last_gdal_error();
  std::vector<double> scratch(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Clears what the reopening may have left, so that the message returned comes from the read
  // below.
  CPLErrorReset();
  for (int b = 1; b <= GDALGetRasterCount(again); ++b) {
    if (GDALRasterIO(GDALGetRasterBand(again, b), GF_Read, x, y, w, h, scratch.data(), w, h,
                     GDT_Float64, 0, 0) != CE_None) {
      break;
    }
  }
  std::string reason = last_gdal_error();
  GDALClose(again);
  return reason;
}

// One period of the stack. The handle belongs to its dataset and is dead once that is closed;
// nodata means something only when has_nodata is set, and is in stored units, before scale and
// offset.
struct Band {
  GDALRasterBandH handle = nullptr;
  bool has_nodata = false;
  double nodata = 0.0;
  bool is_float32 = false;
  double scale = 1.0;
  double offset = 0.0;
  std::string description;
};

// The input's own driver is used only if it can create a file band by band; one that can only copy
// a finished dataset, such as PNG, gives way to GTiff.
std::string default_format(GDALDatasetH input) {
  GDALDriverH driver = GDALGetDatasetDriver(input);
  const std::string name = driver != nullptr ? GDALGetDriverShortName(driver) : "";
  const bool can_create =
      driver != nullptr && GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) != nullptr;
  // A VRT describes other files; its results are stored as a GeoTIFF.
  if (name.empty() || name == "VRT" || name == "MEM" || !can_create) return "GTiff";
  return name;
}

// A list of files gives GTiff even when all of them share another format.
std::string input_like_format(const std::vector<GDALDatasetH> &datasets) {
  return datasets.size() == 1 ? default_format(datasets.front()) : std::string("GTiff");
}

class RasterStack final : public Stack {
 public:
  RasterStack(std::string name, std::vector<GDALDatasetH> datasets, std::vector<Band> bands,
              std::int64_t rows, std::int64_t cols, const ReadOptions &options)
      : Stack(std::move(name), rows, cols, static_cast<int>(bands.size())),
        datasets_(std::move(datasets)),
        bands_(std::move(bands)),
        raw_(options.raw),
        nan_missing_(options.raw || options.nan_missing) {
    // A scale or offset from the options replaces the one in every band, including bands whose
    // file declares its own.
    for (Band &b : bands_) {
      if (options.scale) b.scale = *options.scale;
      if (options.offset) b.offset = *options.offset;
    }
  }

  // The stack owns the datasets; closing them also ends the band handles in bands_.
  ~RasterStack() override {
    for (GDALDatasetH ds : datasets_) GDALClose(ds);
  }

  bool is_csv() const override { return false; }

  // Each dataset gives its description first and then GDAL's file list, which can include side
  // files and name the same path again; duplicates are kept. The list is allocated by GDAL and
  // must be freed with CSLDestroy.
  std::vector<std::string> files() const override {
    std::vector<std::string> all;
    for (GDALDatasetH ds : datasets_) {
      all.emplace_back(GDALGetDescription(ds));
      char **list = GDALGetFileList(ds);
      for (char **f = list; f != nullptr && *f != nullptr; ++f) all.emplace_back(*f);
      CSLDestroy(list);
    }
    return all;
  }

  std::vector<std::pair<double, double>> scales() const override {
    std::vector<std::pair<double, double>> all;
    for (const Band &b : bands_) all.emplace_back(b.scale, b.offset);
    return all;
  }

  void check_output(const std::string &path, int bands, ValueKind kind,
                    const WriteOptions &options) const override {
    (void)bands;
    // Uses the same default format as create_output, so the check and the later writing agree on
    // it.
    check_raster_output(path, kind, options, input_like_format(datasets_));
  }

  // The block height of the first band stands for the whole stack; the result is at least 1.
  std::int64_t natural_block_rows() const override {
    int bx = 0;
    int by = 0;
    GDALGetBlockSize(bands_.front().handle, &bx, &by);
    return by > 0 ? by : 1;
  }

  // Row r of the range, column c, period p lands at (r * cols + c) * periods + p. With 4 columns
  // and 3 periods, row 1, column 2 starts at (1 * 4 + 2) * 3 = 18. The range itself is not checked
  // here.
  void read(RowRange range, std::vector<double> &out) const override {
    const auto n = static_cast<std::size_t>(periods());
    const auto c = static_cast<std::size_t>(cols());
    out.resize(static_cast<std::size_t>(range.count) * c * n);
    read_window(0, range.first, cols(), range.count, out.data());
  }

  std::vector<double> read_pixel(std::int64_t row, std::int64_t col) const override {
    if (row < 0 || row >= rows() || col < 0 || col >= cols()) {
      throw UserError(name() + ": no pixel at row " + std::to_string(row) + ", column " +
                      std::to_string(col) + " (the raster is " + std::to_string(rows()) +
                      " rows by " + std::to_string(cols()) + " columns)");
    }
    std::vector<double> out(static_cast<std::size_t>(periods()));
    // Windows are given x first, so the column comes before the row.
    read_window(col, row, 1, 1, out.data());
    return out;
  }

  std::unique_ptr<OutputWriter> create_output(const std::string &path, int bands, ValueKind kind,
                                              const WriteOptions &options) const override {
    RasterLike like;
    like.dataset = datasets_.front();
    like.format = input_like_format(datasets_);
    like.rows = rows();
    like.cols = cols();
    for (const Band &b : bands_) like.descriptions.push_back(b.description);
    return create_raster_output(path, bands, kind, options, like);
  }

 private:
  // Reads a window into buf, pixel after pixel, periods contiguous.
  void read_window(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                   double *buf) const {
    // A GDAL dataset handle must not be used by two threads at once, so concurrent reads of one
    // stack take turns here.
    std::lock_guard<std::mutex> lock(mutex_);
    fetch_window(x, y, w, h, buf);
    convert_window(static_cast<std::size_t>(w * h), buf);
  }

  // The stored values of a window, as GDAL reads them.
  void fetch_window(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                    double *buf) const {
    const auto n = static_cast<std::size_t>(periods());
    const auto pixel_space = static_cast<GSpacing>(n) * static_cast<GSpacing>(sizeof(double));
    const GSpacing line_space = pixel_space * static_cast<GSpacing>(w);
    // An uncompressed GeoTIFF is read through a mapping of the file, three
    // times as fast as through GDAL's block cache (unless the user says
    // otherwise).
    const CPLConfigOptionSetter mapped("GTIFF_VIRTUAL_MEM_IO", "YES", true);
    if (datasets_.size() == 1) {
      // All bands in one request: GDAL then decodes each block of a
      // pixel-interleaved file once, not once per band.
      const CPLErr err = GDALDatasetRasterIOEx(
          datasets_.front(), GF_Read, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
          static_cast<int>(h), buf, static_cast<int>(w), static_cast<int>(h), GDT_Float64,
          static_cast<int>(n), nullptr, pixel_space, line_space, sizeof(double), nullptr);
      if (err != CE_None) {
        throw UserError(name() + ": cannot read: " +
                        read_failure(datasets_.front(), static_cast<int>(x), static_cast<int>(y),
                                     static_cast<int>(w), static_cast<int>(h)));
      }
    }
    // Runs only for a list of files, where each holds one band. Starting at buf + p and stepping
    // by pixel_space, each read fills just its own period's slots.
    for (std::size_t p = 0; p < n && datasets_.size() > 1; ++p) {
      const CPLErr err =
          GDALRasterIOEx(bands_[p].handle, GF_Read, static_cast<int>(x), static_cast<int>(y),
                         static_cast<int>(w), static_cast<int>(h), buf + p, static_cast<int>(w),
                         static_cast<int>(h), GDT_Float64, pixel_space, line_space, nullptr);
      if (err != CE_None) {
        throw UserError(name() + ": cannot read band " + std::to_string(p + 1) + ": " +
                        read_failure(GDALGetBandDataset(bands_[p].handle), static_cast<int>(x),
                                     static_cast<int>(y), static_cast<int>(w),
                                     static_cast<int>(h)));
      }
    }
  }

  // Stored values into index values (raw ones as they are), missing ones
  // into the gap marker or NaN.
  void convert_window(std::size_t pixels, double *buf) const {
    const auto n = static_cast<std::size_t>(periods());
    // Each period's nodata (NaN where there is none: no value equals it),
    // scale and offset side by side, so that the loop runs without branches.
    const double fill = nan_missing_ ? kNaN : ARDOLIN_GAP;
    std::vector<double> nodata(n);
    std::vector<double> scale(n);
    std::vector<double> offset(n);
    bool float32_nodata = false;
    for (std::size_t p = 0; p < n; ++p) {
      const Band &b = bands_[p];
      nodata[p] = b.has_nodata ? b.nodata : kNaN;
      scale[p] = raw_ ? 1.0 : b.scale;
      offset[p] = raw_ ? 0.0 : b.offset;
      // Set when at least one Float32 band has a nodata value; otherwise the loop below skips the
      // extra comparison.
      float32_nodata = float32_nodata || (b.has_nodata && b.is_float32);
    }
    for (std::size_t px = 0; px < pixels; ++px) {
      double *series = buf + px * n;
      for (std::size_t p = 0; p < n; ++p) {
        const double v = series[p];
        bool missing = std::isnan(v) || v == nodata[p];
        // A Float32 band's nodata may be given with more digits than a float holds. Stored 0.1
        // reads back as 0.10000000149..., which differs from the double 0.1, but both round to the
        // same float. A nodata of NaN is left to the isnan test.
        if (float32_nodata && bands_[p].is_float32 && !std::isnan(nodata[p])) {
          missing = std::isnan(v) || static_cast<float>(v) == static_cast<float>(nodata[p]);
        }
        // Raw values keep every bit (a scale of 1 and an offset of 0 would
        // turn -0 into +0).
        series[p] = missing ? fill : (raw_ ? v : v * scale[p] + offset[p]);
      }
    }
  }

  std::vector<GDALDatasetH> datasets_;
  std::vector<Band> bands_;
  bool raw_;
  bool nan_missing_;
  // Mutable because the read methods are const but still have to lock.
  mutable std::mutex mutex_;
};

// GDAL reports through ok whether the band declares a value. Without one, scale falls back to 1
// and offset to 0, which leave values unchanged.
Band describe_band(GDALRasterBandH h) {
  Band b;
  b.handle = h;
  int ok = 0;
  b.nodata = GDALGetRasterNoDataValue(h, &ok);
  b.has_nodata = ok != 0;
  b.is_float32 = GDALGetRasterDataType(h) == GDT_Float32;
  b.scale = GDALGetRasterScale(h, &ok);
  if (ok == 0) b.scale = 1.0;
  b.offset = GDALGetRasterOffset(h, &ok);
  if (ok == 0) b.offset = 0.0;
  const char *d = GDALGetDescription(h);
  b.description = d != nullptr ? d : "";
  return b;
}

// A geotransform as written in messages: (x0, dx, rx, y0, ry, dy), each to
// the digits that tell it apart.
std::string describe_transform(const double *gt) {
  std::string text = "(";
  for (int i = 0; i < 6; ++i) {
    char number[32];
    // Tries 10 digits first and adds one until the text parses back to the same double, which 17
    // always does: 30 stays "30", while 1/3 needs 16 digits.
    for (int digits = 10; digits <= 17; ++digits) {
      std::snprintf(number, sizeof number, "%.*g", digits, gt[i]);
      if (std::strtod(number, nullptr) == gt[i]) break;
    }
    text += (i > 0 ? ", " : "") + std::string(number);
  }
  return text + ")";
}

std::string describe_srs(OGRSpatialReferenceH srs) {
  if (srs == nullptr) return "none";
  const char *name = OSRGetName(srs);
  return name != nullptr && *name != '\0' ? name : "unnamed";
}

// Why other (a file of a list) is not on the grid of first: another
// coordinate system or geotransform, each shown; empty when it is. The
// geotransforms may differ by a billionth of a pixel, as rounding leaves
// them.
std::string grid_difference(GDALDatasetH first, GDALDatasetH other) {
  OGRSpatialReferenceH a = GDALGetSpatialRef(first);
  OGRSpatialReferenceH b = GDALGetSpatialRef(other);
  // Two files that both lack a coordinate system agree; one with and one without do not. The
  // handles belong to their datasets and are not released here.
  if ((a == nullptr) != (b == nullptr) || (a != nullptr && OSRIsSame(a, b) == 0)) {
    return "coordinate system " + describe_srs(b) + ", but " +
           std::string(GDALGetDescription(first)) + " has " + describe_srs(a);
  }
  double ga[6] = {0, 1, 0, 0, 0, 1};
  double gb[6] = {0, 1, 0, 0, 0, 1};
  const bool has_a = GDALGetGeoTransform(first, ga) == CE_None;
  const bool has_b = GDALGetGeoTransform(other, gb) == CE_None;
  // The largest step or rotation term of either file sets the tolerance for all six terms, origins
  // included: 30-unit pixels allow a difference of 3e-8.
  const double pixel =
      std::max({std::fabs(ga[1]), std::fabs(ga[2]), std::fabs(ga[4]), std::fabs(ga[5]),
                std::fabs(gb[1]), std::fabs(gb[2]), std::fabs(gb[4]), std::fabs(gb[5])});
  // When neither file has a geotransform they count as the same and the loop is skipped.
  bool same = has_a == has_b;
  for (int i = 0; i < 6 && same && has_a; ++i) same = std::fabs(ga[i] - gb[i]) <= 1e-9 * pixel;
  if (same) return {};
  return "geotransform " + (has_b ? describe_transform(gb) : std::string("none")) + ", but " +
         std::string(GDALGetDescription(first)) + " has " +
         (has_a ? describe_transform(ga) : std::string("none"));
}

// Returns an open dataset with at least one band, which the caller must close; otherwise it
// throws.
GDALDatasetH open_raster(const std::string &path) {
  require_readable_file(path);
  CPLErrorReset();
  // Compressed GeoTIFF inputs are decoded on every core (drivers without
  // the option ignore it).
  const char *const open_options[] = {"NUM_THREADS=ALL_CPUS", nullptr};
  GDALDatasetH ds =
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, open_options, nullptr);
  if (ds == nullptr) throw UserError(path + ": not a raster GDAL can read");
  if (GDALGetRasterCount(ds) == 0) {
    // Container formats such as netCDF can open with no bands of their own and list their
    // variables as subdatasets. Entries read KEY=value; the text after the first equals sign of
    // the first entry becomes the example. It is copied into hint before the close, since the list
    // belongs to the dataset.
    char **sub = GDALGetMetadata(ds, "SUBDATASETS");
    std::string hint;
    if (sub != nullptr && sub[0] != nullptr) {
      const char *eq = std::strchr(sub[0], '=');
      if (eq != nullptr) hint = std::string("; name one variable, for example ").append(eq + 1);
    }
    GDALClose(ds);
    throw UserError(path + ": holds no raster bands" + hint);
  }
  return ds;
}

}  // namespace

// With one path every band is a period; with several, each file is one period in the order given.
// The first file sets the size and grid that the others must match.
std::unique_ptr<Stack> open_rasters(const std::vector<std::string> &paths,
                                    const ReadOptions &options) {
  std::vector<GDALDatasetH> datasets;
  std::vector<Band> bands;
  try {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    for (const std::string &path : paths) {
      GDALDatasetH ds = open_raster(path);
      // Stored before any check, so that the catch block closes this dataset too when a check
      // throws.
      datasets.push_back(ds);
      const std::int64_t r = GDALGetRasterYSize(ds);
      const std::int64_t c = GDALGetRasterXSize(ds);
      if (datasets.size() == 1) {
        rows = r;
        cols = c;
      } else if (r != rows || c != cols) {
        throw UserError(path + ": " + std::to_string(c) + " x " + std::to_string(r) +
                        " pixels, but " + paths.front() + " has " + std::to_string(cols) + " x " +
                        std::to_string(rows) + ": the rasters differ in size");
      }
      const int count = GDALGetRasterCount(ds);
      if (paths.size() > 1 && count != 1) {
        throw UserError(path + ": " + std::to_string(count) +
                        " bands; a list of files takes one single-band file per period");
      }
      if (datasets.size() > 1) {
        const std::string differs = grid_difference(datasets.front(), ds);
        if (!differs.empty()) {
          throw UserError(path + ": " + differs +
                          ": a list of files takes rasters of one grid, pixel on pixel");
        }
      }
      for (int b = 1; b <= count; ++b) {
        Band band = describe_band(GDALGetRasterBand(ds, b));
        // In a list, an unnamed band takes its file's name without folder and extension:
        // data/2020_01.tif gives 2020_01. Unnamed bands of a single file stay unnamed.
        if (paths.size() > 1 && band.description.empty()) {
          band.description = std::filesystem::path(path).stem().string();
        }
        bands.push_back(band);
      }
    }
    const std::string name = paths.size() == 1 ? paths.front() : paths.front() + " ...";
    return std::make_unique<RasterStack>(name, std::move(datasets), std::move(bands), rows, cols,
                                         options);
  } catch (...) {
    // No stack was built to take over the datasets, so those opened so far are closed here before
    // the error goes on.
    for (GDALDatasetH ds : datasets) GDALClose(ds);
    throw;
  }
}

}  // namespace ardolin::cli
