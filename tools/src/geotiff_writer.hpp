// The command's default raster output, written fast: a GeoTIFF of Float64
// pixels (bands interleaved) in DEFLATE-compressed strips, whose strips are
// compressed on every core and stored in strip order, so that the file is the
// same bytes whatever the thread count and however the threads are timed.
//
// GDAL lays the file out (tags, georeferencing, band descriptions, nodata)
// and stores no strip (SPARSE_OK=TRUE); this writer then fills the strips in
// with libtiff's raw strip writes, compressed by libdeflate, each block's
// before write() returns. When every block fills whole strips, the file is
// its own record of the finished rows: the size and checksum of each strip
// stand in the journal for the block's values, and a resumed run takes the
// recorded strips over from the file the interrupted one left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "output_writer.hpp"

namespace ardolin::cli {

// Opens the GeoTIFF at path, made by GDAL with no strip stored yet, for
// writing its strips. Returns nullptr, leaving the file as it is, when the
// file is not laid out as this writer writes (another compression, a
// predictor, tiles, another value type or byte order), so that the caller can
// write it through GDAL instead. Throws UserError when the file cannot be
// opened at all. threads compress (0: every core); the file's bytes do not
// depend on it. block_rows: the rows of each write() but the last (0: not
// known).
std::unique_ptr<OutputWriter> open_geotiff_strip_writer(const std::string &path, std::int64_t rows,
                                                        std::int64_t cols, int bands, int threads,
                                                        std::int64_t block_rows = 0);

}  // namespace ardolin::cli
