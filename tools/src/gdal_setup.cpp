#include "gdal_setup.hpp"

#include <cpl_error.h>
#include <gdal.h>

#include <mutex>

namespace ardolin::cli {

void init_gdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // Blocks are read and written whole; a small cache keeps memory bounded.
    GDALSetCacheMax64(static_cast<GIntBig>(64) << 20);
  });
}

std::string last_gdal_error() {
  const char *msg = CPLGetLastErrorMsg();
  return (msg != nullptr && *msg != '\0') ? std::string(msg) : std::string("unknown GDAL error");
}

}  // namespace ardolin::cli
