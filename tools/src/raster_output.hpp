// Raster outputs: a file of the input's shape and georeferencing made
// through GDAL, in the format --format or its extension names, with the
// command's own strip writer for the default GeoTIFF (geotiff_writer.hpp).
#pragma once

#include <gdal.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_writer.hpp"

namespace ardolin::cli {

// What an output takes from the input it is shaped like.
struct RasterLike {
  GDALDatasetH dataset = nullptr;  // its georeferencing
  std::string format;              // for an output whose name and options name none
  std::int64_t rows = 0;
  std::int64_t cols = 0;
  // Of each period, given to the output's bands when it has one a period.
  std::vector<std::string> descriptions;
};

// Checks, before anything is computed, that an output can be made at path
// (format, data type, creation options). Throws UserError.
void check_raster_output(const std::string &path, ValueKind kind, const WriteOptions &options,
                         const std::string &input_format);

// Creates the output at path with `bands` values a pixel. Throws UserError.
std::unique_ptr<OutputWriter> create_raster_output(const std::string &path, int bands,
                                                   ValueKind kind, const WriteOptions &options,
                                                   const RasterLike &like);

}  // namespace ardolin::cli
