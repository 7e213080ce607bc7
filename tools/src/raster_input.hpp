// Rasters as a stack, read through GDAL: one raster of a band a period, or
// one single-band raster a period; outputs are made like them
// (raster_output.hpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stack.hpp"

namespace ardolin::cli {

// Opens one raster (any number of bands) or several single-band rasters in
// period order, all of one size. Throws UserError naming the file.
std::unique_ptr<Stack> open_rasters(const std::vector<std::string> &paths,
                                    const ReadOptions &options);

}  // namespace ardolin::cli
