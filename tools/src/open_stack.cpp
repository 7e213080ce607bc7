/*
 * Chooses the reader by path: a lone CSV path goes to the table reader, and a list without CSV
 * paths goes to the raster reader once GDAL has been set up.
 */
#include "open_stack.hpp"

#include "csv_stack.hpp"
#include "gdal_setup.hpp"
#include "raster_input.hpp"

namespace ardolin::cli {

std::unique_ptr<Stack> open_stack(const std::vector<std::string> &paths,
                                  const ReadOptions &options) {
  if (paths.empty()) throw UserError("no input given");
  if (paths.size() == 1 && is_csv_path(paths.front())) return open_csv(paths.front(), options);
  for (const std::string &p : paths) {
    if (is_csv_path(p)) throw UserError(p + ": a CSV file cannot be part of a list of rasters");
  }
  init_gdal();
  return open_rasters(paths, options);
}

}  // namespace ardolin::cli
