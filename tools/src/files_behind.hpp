// The files and folders on the disk behind a name GDAL opens: most names are
// a file, but an archive member (/vsizip/a.zip/b.tif), a compressed file
// (/vsigzip/a.tif.gz) or a part of a file or folder named with its driver
// (NETCDF:"a.nc":ndvi, ZARR:"s.zarr":/ndvi) is read from the archive, file or
// folder it names, which GDAL does not always list among its files.
#pragma once

#include <string>
#include <vector>

namespace ardolin::cli {

// The existing files and folders name reads from: name itself when it is
// one, else the archive, file or folder inside it (nested names followed);
// none for a name with nothing on the disk behind it (/vsicurl/...,
// /vsimem/...).
std::vector<std::string> files_behind(const std::string &name);

}  // namespace ardolin::cli
