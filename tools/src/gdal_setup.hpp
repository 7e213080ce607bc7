// GDAL as the command uses it: set up once, its errors kept quiet and
// reported by the command as one line.
#pragma once

#include <string>

namespace ardolin::cli {

// Sets up GDAL once: drivers, a bounded block cache, errors kept quiet so
// that they reach the user as one line.
void init_gdal();

// The message of GDAL's last error on this thread ("unknown GDAL error"
// when it left none).
std::string last_gdal_error();

}  // namespace ardolin::cli
