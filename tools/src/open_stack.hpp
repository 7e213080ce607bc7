// Opening the stack a command line names: a CSV table (csv_stack.hpp) or
// rasters (raster_input.hpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "stack.hpp"

namespace ardolin::cli {

// Opens one CSV file, one raster (any number of bands), or several
// single-band rasters in period order. Throws UserError naming the file.
std::unique_ptr<Stack> open_stack(const std::vector<std::string> &paths,
                                  const ReadOptions &options);

}  // namespace ardolin::cli
