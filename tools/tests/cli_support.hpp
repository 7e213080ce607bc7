// Helpers of the command's end-to-end tests: a scratch folder, running the
// command, and small GeoTIFF and CSV fixtures written and read through GDAL.
#pragma once

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;

// Owns its folder: the constructor makes it and the destructor deletes it with everything inside,
// so paths built with operator/ must not be used after the object is gone.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ =
        fs::temp_directory_path() / ("ardolin-cli-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, which a destructor
    // must not do.
    fs::remove_all(path_, ec);
  }
  // A copy would hold the same path, and the first of the two destroyed would delete the folder
  // under the other.
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string operator/(const std::string &name) const { return (path_ / name).string(); }
  const fs::path &path() const { return path_; }

 private:
  fs::path path_;
};

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
inline std::string read_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_text(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs exe with the given arguments (already shell-safe) and an optional
// environment prefix such as "NAME=value".
inline Result run_exe(const std::string &exe, const std::string &args, const std::string &env) {
  static int counter = 0;
  // The process id keeps parallel test processes apart, and the counter separates successive runs
  // within one process.
  const fs::path base =
      fs::temp_directory_path() /
      ("ardolin-cli-run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  const std::string out = base.string() + ".out";
  const std::string err = base.string() + ".err";
  // The shell splits this string, so nothing here is quoted. With env "A=1", exe "x" and args
  // "info f" it reads: A=1 x info f >... 2>... </dev/null. The assignment holds for that one
  // command only, and the null input gives end of file to a command that would otherwise wait for
  // typing.
  const std::string cmd =
      (env.empty() ? "" : env + " ") + exe + " " + args + " >" + out + " 2>" + err + " </dev/null";
  const int status = std::system(cmd.c_str());
  Result r;
  // Death by a signal becomes 128 plus its number, as common shells report it, so signal 9 gives
  // 137 whether the shell or the command itself was killed.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read_text(out);
  r.err = read_text(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// The command; ARDOLIN_TEST_EXE runs the tests against another build of it.
inline std::string command_exe() {
  const char *other = std::getenv("ARDOLIN_TEST_EXE");
  return other != nullptr ? other : ARDOLIN_EXE;
}

// Runs the command.
inline Result run(const std::string &args, const std::string &env = "") {
  return run_exe(command_exe(), args, env);
}

// Runs the command's test build (ARDOLIN_TEST_HOOKS_EXE: another build of
// it), with hooks that end the run at a known block: "ARDOLIN_TEST_CRASH_
// AFTER_BLOCKS=K" and the others of tools/src/test_hooks.hpp.
inline Result run_hooked(const std::string &args, const std::string &hooks) {
  const char *other = std::getenv("ARDOLIN_TEST_HOOKS_EXE");
  // The hooks travel as the environment prefix, so they reach this run and leave the test process
  // unchanged.
  return run_exe(other != nullptr ? other : ARDOLIN_HOOKED_EXE, args, hooks);
}

struct Raster {
  int cols = 0;
  int rows = 0;
  int bands = 0;
  std::vector<double> values;  // band-major: band b, row r, col c at (b*rows + r)*cols + c
  // Indices count from 0 and are not checked. With 4 columns and 3 rows, at(1, 2, 3) reads (1*3 +
  // 2)*4 + 3 = 23, the last value of the second band.
  double at(int b, int r, int c) const {
    return values[(static_cast<std::size_t>(b) * rows + r) * cols + c];
  }
  // One pixel followed through the bands, in band order.
  std::vector<double> series(int r, int c) const {
    std::vector<double> s(static_cast<std::size_t>(bands));
    for (int b = 0; b < bands; ++b) s[static_cast<std::size_t>(b)] = at(b, r, c);
    return s;
  }
  std::vector<std::string> descriptions;
  bool has_nodata = false;
  double nodata = 0;
  double transform[6] = {0, 1, 0, 0, 0, 1};
  std::string wkt;
  std::string driver;
};

// A stack of stored values from base to base + 5000, no two neighbours
// alike.
inline Raster small_stack(int cols, int rows, int bands, double base = 2000) {
  Raster r;
  r.cols = cols;
  r.rows = rows;
  r.bands = bands;
  // Steps of 37 wrap at 5000: with base 2000 the values run 2000, 2037, 2074, reach 6995 at i =
  // 135 and go on with 2032. The default range fits Int16 and stays clear of the default nodata of
  // -3000.
  for (int i = 0; i < cols * rows * bands; ++i) r.values.push_back(base + (i * 37) % 5000);
  return r;
}

struct TiffLayout {
  GDALDataType type = GDT_Int16;
  bool set_nodata = true;
  double nodata = -3000;
  double scale = 1.0;  // written as metadata when not 1
  double offset = 0.0;
  std::vector<std::string> descriptions;
  bool georeferenced = true;  // with the grid below
  int epsg = 32632;
  // GDAL's order: left x, pixel width, row skew, top y, column skew, pixel height. The height is
  // negative because rows run downwards, so column 2, row 1 has its upper left corner at 300060,
  // 3999970.
  std::array<double, 6> transform = {300000, 30, 0, 4000000, 0, -30};
};

// Drivers must be registered before one can be looked up or a file opened, so both write_tiff and
// read_tiff call this first.
inline void init_gdal() {
  static bool done = false;
  if (!done) {
    GDALAllRegister();
    done = true;
  }
}

// Writes r (band-major) as a GeoTIFF.
inline void write_tiff(const std::string &path, const Raster &r, const TiffLayout &layout = {}) {
  init_gdal();
  GDALDriverH drv = GDALGetDriverByName("GTiff");
  GDALDatasetH ds = GDALCreate(drv, path.c_str(), r.cols, r.rows, r.bands, layout.type, nullptr);
  if (layout.georeferenced) {
    std::array<double, 6> gt = layout.transform;
    GDALSetGeoTransform(ds, gt.data());
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, layout.epsg);
    char *wkt = nullptr;
    OSRExportToWkt(srs, &wkt);
    GDALSetProjection(ds, wkt);
    // GDAL allocated the text, so CPLFree releases it; the dataset keeps its own copy.
    CPLFree(wkt);
    OSRDestroySpatialReference(srs);
  }
  for (int b = 0; b < r.bands; ++b) {
    GDALRasterBandH h = GDALGetRasterBand(ds, b + 1);
    if (layout.set_nodata) GDALSetRasterNoDataValue(h, layout.nodata);
    // Either value differing from its default writes both. This is metadata only: the pixels are
    // stored as given, so with scale 0.01 a stored 2000 stands for 20.
    if (layout.scale != 1.0 || layout.offset != 0.0) {
      GDALSetRasterScale(h, layout.scale);
      GDALSetRasterOffset(h, layout.offset);
    }
    // The list may be shorter than the band count; the remaining bands get no description.
    if (static_cast<std::size_t>(b) < layout.descriptions.size()) {
      GDALSetDescription(h, layout.descriptions[static_cast<std::size_t>(b)].c_str());
    }
    // GDALRasterIO takes a non-const buffer, hence the copy of the band. r.values must hold cols *
    // rows * bands values.
    std::vector<double> band(r.values.begin() + static_cast<long>(b) * r.rows * r.cols,
                             r.values.begin() + static_cast<long>(b + 1) * r.rows * r.cols);
    // The buffer holds doubles and GDAL converts them to layout.type, rounding and clamping for
    // integer types: 40000 becomes 32767 in Int16.
    if (GDALRasterIO(h, GF_Write, 0, 0, r.cols, r.rows, band.data(), r.cols, r.rows, GDT_Float64, 0,
                     0) != CE_None) {
      throw std::runtime_error(path + ": cannot write the fixture");
    }
  }
  // Closing flushes what GDAL still holds in memory, so the file is complete only after this.
  GDALClose(ds);
}

inline Raster read_tiff(const std::string &path) {
  init_gdal();
  Raster r;
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  // A file that does not open gives an empty Raster with zero sizes, while a failed pixel read
  // throws. Check the sizes before calling at().
  if (ds == nullptr) return r;
  r.cols = GDALGetRasterXSize(ds);
  r.rows = GDALGetRasterYSize(ds);
  r.bands = GDALGetRasterCount(ds);
  r.driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
  GDALGetGeoTransform(ds, r.transform);
  r.wkt = GDALGetProjectionRef(ds);
  r.values.resize(static_cast<std::size_t>(r.cols) * r.rows * r.bands);
  for (int b = 0; b < r.bands; ++b) {
    GDALRasterBandH h = GDALGetRasterBand(ds, b + 1);
    int ok = 0;
    const double nd = GDALGetRasterNoDataValue(h, &ok);
    // The first band's nodata stands for the whole file; nodata means something only when
    // has_nodata is true.
    if (b == 0) {
      r.has_nodata = ok != 0;
      r.nodata = nd;
    }
    r.descriptions.emplace_back(GDALGetDescription(h));
    if (GDALRasterIO(h, GF_Read, 0, 0, r.cols, r.rows,
                     r.values.data() + static_cast<std::size_t>(b) * r.rows * r.cols, r.cols,
                     r.rows, GDT_Float64, 0, 0) != CE_None) {
      throw std::runtime_error(path + ": cannot read the output");
    }
  }
  GDALClose(ds);
  return r;
}

}  // namespace cli_test
