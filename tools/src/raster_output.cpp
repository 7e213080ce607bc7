/*
 * Makes a raster output through GDAL and hands back the writer that fills it block by block. Both
 * entry points settle driver, data type and creation options in resolve_target, so the early check
 * refuses what the later creation would refuse there. Creation then makes the dataset, copies
 * georeferencing and band metadata, and returns a RasterWriter over the open dataset. For the
 * default Float64 GeoTIFF, GDAL only lays the file out and closes it, and a strip writer fills it
 * by path, with RasterWriter as the fallback.
 */
#include "raster_output.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "ardolin/ardolin.h"
#include "gdal_setup.hpp"
#include "geotiff_writer.hpp"
#include "user_error.hpp"

namespace ardolin::cli {

namespace {

// Writes a raster as blocks of rows arrive.
class RasterWriter final : public OutputWriter {
 public:
  // Takes ownership of out, which the destructor or finish() closes.
  RasterWriter(std::string path, GDALDatasetH out, int bands, std::int64_t cols)
      : path_(std::move(path)), out_(out), bands_(bands), cols_(cols) {}
  // Closes a dataset left open when a run is abandoned. Errors from this close go unreported, so a
  // completed output must go through finish().
  ~RasterWriter() override {
    if (out_ != nullptr) GDALClose(out_);
  }
  RasterWriter(const RasterWriter &) = delete;
  RasterWriter &operator=(const RasterWriter &) = delete;

  // Values come pixel by pixel, a pixel's bands side by side, rows in order.
  void write(RowRange range, const std::vector<double> &values) override {
    const auto nb = static_cast<std::size_t>(bands_);
    // GDAL gets a bare pointer and strides, so a shorter vector would be read past its end.
    if (values.size() != static_cast<std::size_t>(range.count * cols_) * nb) {
      throw std::logic_error("a block of the wrong size for " + path_);
    }
    // With 3 bands and 10 columns, a band's next value is 24 bytes on and the next row 240 bytes
    // on.
    const auto pixel_space = static_cast<GSpacing>(nb) * static_cast<GSpacing>(sizeof(double));
    const GSpacing line_space = pixel_space * static_cast<GSpacing>(cols_);
    // Clears errors left by earlier calls, so that the check after the flush sees only this
    // block's.
    CPLErrorReset();
    if (GDALDatasetRasterIOEx(out_, GF_Write, 0, static_cast<int>(range.first),
                              static_cast<int>(cols_), static_cast<int>(range.count),
                              const_cast<double *>(values.data()), static_cast<int>(cols_),
                              static_cast<int>(range.count), GDT_Float64, bands_, nullptr,
                              pixel_space, line_space, sizeof(double), nullptr) != CE_None) {
      throw UserError(path_ + ": cannot write the output: " + last_gdal_error());
    }
    // GDAL may hold written rows in its cache. Flushing here makes a full disk, say, fail on this
    // block and not on a later one.
    GDALFlushCache(out_);
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw UserError(path_ + ": cannot write the output: " + last_gdal_error());
    }
  }

  // Closing writes out what GDAL still holds, so errors can first appear here. The handle is
  // cleared before the throw, or the destructor would close it a second time.
  void finish() override {
    CPLErrorReset();
    GDALClose(out_);
    out_ = nullptr;
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw UserError(path_ + ": cannot write the output: " + last_gdal_error());
    }
  }

 private:
  std::string path_;
  GDALDatasetH out_;
  int bands_;
  std::int64_t cols_;
};

// What a raster output is made with: the driver, the data type and the
// creation options (owned: CSLDestroy).
struct RasterTarget {
  GDALDriverH driver = nullptr;
  std::string format;
  GDALDataType type = GDT_Float64;
  // Null is an empty list. CSLSetNameValue may return a new pointer, so its result must always be
  // stored back.
  char **creation = nullptr;
};

// The format of a raster output: --format, else the one its extension
// names, else the input's own.
std::string output_format(const std::string &path, const WriteOptions &options,
                          const std::string &like_input) {
  if (!options.format.empty()) return options.format;
  std::string ext = std::filesystem::path(path).extension().string();
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char can hold. "map.TIF" thus gives GTiff.
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".tif" || ext == ".tiff") return "GTiff";
  if (ext == ".nc") return "netCDF";
  if (ext == ".vrt") return "VRT";
  if (ext == ".csv") return "CSV";
  // With an unknown extension or none, the input's format is used; if that is VRT or CSV,
  // resolve_target refuses it.
  return like_input;
}

// The caller owns the returned creation list. The checks of format and data type come before the
// list is begun, so only the option loop has to free it when it throws.
RasterTarget resolve_target(const std::string &path, ValueKind kind, const WriteOptions &options,
                            const std::string &like_input) {
  RasterTarget t;
  t.format = output_format(path, options, like_input);
  if (t.format == "VRT") {
    throw UserError(path +
                    ": a VRT only describes other files and cannot hold results; "
                    "name the output .tif (or choose another --format)");
  }
  if (t.format == "CSV") {
    throw UserError(path + ": a raster input is written as a raster; name the output .tif or .nc");
  }
  t.driver = GDALGetDriverByName(t.format.c_str());
  if (t.driver == nullptr) throw UserError(path + ": no GDAL format named " + t.format);
  // Some drivers can only copy a finished dataset. Blocks arrive one at a time, so the driver must
  // support Create.
  if (GDALGetMetadataItem(t.driver, GDAL_DCAP_CREATE, nullptr) == nullptr) {
    throw UserError(path + ": GDAL cannot create " + t.format + " files; choose another --format");
  }
  t.type = kind == ValueKind::integer ? GDT_Int16 : GDT_Float64;
  if (!options.data_type.empty()) {
    t.type = GDALGetDataTypeByName(options.data_type.c_str());
    if (t.type == GDT_Unknown) throw UserError("unknown data type " + options.data_type);
  }
  if (t.format == "GTiff") {
    t.creation = CSLSetNameValue(t.creation, "COMPRESS", "DEFLATE");
    // A classic TIFF cannot pass 4 GB, and the compressed size is not known beforehand; GDAL picks
    // BigTIFF when the raster might outgrow it.
    t.creation = CSLSetNameValue(t.creation, "BIGTIFF", "IF_SAFER");
    // Compression stays on the writing thread, which runs beside the
    // computation: compressing on several threads would store the strips in
    // an order that varies from run to run (the values would not change).
    t.creation = CSLSetNameValue(t.creation, "NUM_THREADS", "1");
  }
  if (t.format == "netCDF") {
    // The history would name the journal's temporary file and the time:
    // the same run would not write the same bytes twice.
    t.creation = CSLSetNameValue(t.creation, "WRITE_GDAL_HISTORY", "NO");
    t.creation = CSLSetNameValue(t.creation, "WRITE_GDAL_VERSION", "NO");
  }
  // The user's options come last and replace defaults of the same key: COMPRESS=LZW overrides
  // DEFLATE. The split is at the first '=', so a value may itself contain one.
  for (const std::string &kv : options.creation) {
    const auto eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) {
      CSLDestroy(t.creation);
      throw UserError("creation option '" + kv + "' is not KEY=VALUE");
    }
    t.creation = CSLSetNameValue(t.creation, kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
  }
  return t;
}

// The default GeoTIFF of Float64 values gets its strips from a writer that
// compresses them on every core (geotiff_writer.hpp); GDAL lays it out.
bool strips_in_parallel(const RasterTarget &target, const WriteOptions &options) {
  // Any creation option, even one repeating a default, sends the output through RasterWriter,
  // since options can change the compression or layout.
  return target.format == "GTiff" && target.type == GDT_Float64 && options.creation.empty();
}

// Makes the file, without georeferencing; takes target's creation options.
GDALDatasetH create_dataset(const std::string &path, int bands, RasterTarget &target,
                            const WriteOptions &options, const RasterLike &like) {
  // The list moves out of target and is freed here whether or not GDALCreate succeeds; clearing
  // the field keeps it from being freed twice.
  char **co = target.creation;
  target.creation = nullptr;
  if (strips_in_parallel(target, options)) {
    // Lets GDAL close the file with its strips missing; otherwise it would fill them in first.
    co = CSLSetNameValue(co, "SPARSE_OK", "TRUE");
    // Strips of about 8 kB, as GDAL lays them out, but of a height that
    // divides the blocks', so that every block fills whole strips.
    const std::int64_t row_bytes = like.cols * bands * static_cast<std::int64_t>(sizeof(double));
    const std::int64_t block = options.block_rows;
    // A block covering the whole raster holds every strip whatever the height, so GDAL's default
    // stays.
    if (block > 0 && block < like.rows) {
      // With 100 columns and 2 bands a row is 1600 bytes, so the search starts at 8192 / 1600 = 5
      // rows; for blocks of 64 rows it steps down to 4. Rows over 8192 bytes give 0, clamped to 1,
      // and the loop ends at 1 at the latest.
      std::int64_t strip = std::clamp<std::int64_t>(8192 / row_bytes, 1, block);
      while (block % strip != 0) --strip;
      co = CSLSetNameValue(co, "BLOCKYSIZE", std::to_string(strip).c_str());
    }
  }
  CPLErrorReset();
  GDALDatasetH out = GDALCreate(target.driver, path.c_str(), static_cast<int>(like.cols),
                                static_cast<int>(like.rows), bands, target.type, co);
  CSLDestroy(co);
  if (out == nullptr) throw UserError(path + ": cannot create the output: " + last_gdal_error());
  return out;
}

// The input's georeferencing, and each band's description, nodata value,
// scale and offset.
void describe_output(const std::string &path, GDALDatasetH out, int bands,
                     const WriteOptions &options, const RasterLike &like) {
  bool ok = true;
  double transform[6];
  // An input without a geotransform is no error: the output then goes without one too.
  if (GDALGetGeoTransform(like.dataset, transform) == CE_None) {
    ok = ok && GDALSetGeoTransform(out, transform) == CE_None;
  }
  const char *wkt = GDALGetProjectionRef(like.dataset);
  if (wkt != nullptr && *wkt != '\0') ok = ok && GDALSetProjection(out, wkt) == CE_None;
  const auto periods = static_cast<int>(like.descriptions.size());
  for (int b = 0; b < bands; ++b) {
    GDALRasterBandH h = GDALGetRasterBand(out, b + 1);
    const auto ub = static_cast<std::size_t>(b);
    std::string description;
    // Period descriptions apply only when there is one band a period, which also keeps the index
    // in range. Otherwise, or where a period has no description, the option's band name is used if
    // there is one.
    if (bands == periods && !like.descriptions[ub].empty()) description = like.descriptions[ub];
    else if (ub < options.band_names.size()) description = options.band_names[ub];
    if (!description.empty()) GDALSetDescription(h, description.c_str());
    ok = ok && GDALSetRasterNoDataValue(h, options.nodata.value_or(ARDOLIN_GAP)) == CE_None;
    // When only one of the two is given, the other is written as its neutral value, scale 1 or
    // offset 0.
    if (options.scale || options.offset) {
      ok = ok && GDALSetRasterScale(h, options.scale.value_or(1.0)) == CE_None &&
           GDALSetRasterOffset(h, options.offset.value_or(0.0)) == CE_None;
    }
  }
  if (!ok) throw UserError(path + ": cannot describe the output: " + last_gdal_error());
}

}  // namespace

void check_raster_output(const std::string &path, ValueKind kind, const WriteOptions &options,
                         const std::string &input_format) {
  RasterTarget t = resolve_target(path, kind, options, input_format);
  CPLErrorReset();
  // Checks the merged list, defaults included, without touching the file at path.
  const int valid = GDALValidateCreationOptions(t.driver, t.creation);
  CSLDestroy(t.creation);
  if (valid == 0) {
    throw UserError(path + ": " + t.format +
                    " does not take these creation options: " + last_gdal_error());
  }
}

std::unique_ptr<OutputWriter> create_raster_output(const std::string &path, int bands,
                                                   ValueKind kind, const WriteOptions &options,
                                                   const RasterLike &like) {
  RasterTarget target = resolve_target(path, kind, options, like.format);
  const bool strips = strips_in_parallel(target, options);
  GDALDatasetH out = create_dataset(path, bands, target, options, like);
  // The writer owns the dataset before it is described, so a throw from describe_output still
  // closes it.
  auto writer = std::make_unique<RasterWriter>(path, out, bands, like.cols);
  describe_output(path, out, bands, options, like);
  if (!strips) return writer;
  writer->finish();  // the layout, without strips
  // A null result means the strip writer does not take this file. GDAL then reopens it for update,
  // with the layout and metadata already in place.
  if (auto written = open_geotiff_strip_writer(path, like.rows, like.cols, bands, options.threads,
                                               options.block_rows)) {
    return written;
  }
  out = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  if (out == nullptr) throw UserError(path + ": cannot reopen the output: " + last_gdal_error());
  return std::make_unique<RasterWriter>(path, out, bands, like.cols);
}

}  // namespace ardolin::cli
