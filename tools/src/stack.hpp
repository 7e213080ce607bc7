// Stacks of series as the command reads and writes them: a CSV table (one
// series per row) or rasters read through GDAL (one band per period, or one
// single-band file per period). A stack is read in blocks of rows; each block
// comes out pixel after pixel, each pixel's series contiguous, the layout the
// batch layer takes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv.hpp"

namespace ardolin::cli {

// A problem the user can fix, reported as one line and a non-zero exit.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReadOptions {
  // Stored value v becomes v * scale + offset; unset means the raster's own
  // scale/offset metadata (1 and 0 for CSV).
  std::optional<double> scale;
  std::optional<double> offset;
  // Raw values (quality words, packed dates): no scaling; missing values
  // become NaN instead of the gap marker, since -1 is a valid word.
  bool raw = false;
  // Scaled values, but missing ones as NaN rather than the gap marker.
  bool nan_missing = false;
  CsvOptions csv;
};

// How output values are stored.
enum class ValueKind { real, integer };

// The rows of a CSV output laid out by the operation that computed them,
// for outputs with several rows per series (the seasons of a series): a
// header line of its own, always written, then the rows of each series in
// turn.
class CsvRows {
 public:
  virtual ~CsvRows() = default;
  // The header line, without its line end.
  virtual std::string header() const = 0;
  // Appends the rows of one series, each ending in a line feed: id_field is
  // its id as a CSV field (its 1-based row number where the table has no
  // id), values its output values.
  virtual void append(std::string &text, const std::string &id_field,
                      const double *values) const = 0;
};

struct WriteOptions {
  std::string format;                   // GDAL driver; empty: like the input
  std::vector<std::string> creation;    // GDAL creation options (KEY=VALUE)
  std::string data_type;                // GDAL type name; empty: by kind
  std::vector<std::string> band_names;  // used where the input has none
  std::optional<double> nodata;         // stored for gaps; unset: the gap marker
  std::optional<double> scale;          // scale and offset metadata of the bands
  std::optional<double> offset;
  // CSV outputs only: rows laid out by the operation; null for one row per
  // series (its id, then its values).
  const CsvRows *csv_rows = nullptr;
  int threads = 0;  // for compressing; 0: every core
  // The rows of each write() but the last (0: not known): a GeoTIFF's strips
  // are laid out so that each block of rows fills whole strips.
  std::int64_t block_rows = 0;
};

// Rows [first, first + count) of a stack.
struct RowRange {
  std::int64_t first = 0;
  std::int64_t count = 0;
};

// An output being written, block after block in row order. Nothing is
// complete until finish() returns; a writer destroyed before that leaves an
// incomplete file that the caller removes.
class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  // values: range.count rows of pixels x bands values, each pixel's
  // contiguous. The rows are in the file when it returns, so that the file's
  // layout does not depend on when other reads and writes happen.
  virtual void write(RowRange range, const std::vector<double> &values) = 0;
  // Completes the file and flushes it to the disk.
  virtual void finish() = 0;

  // Writers whose file is its own record of the finished rows, so that a
  // journal need not keep their values: a GeoTIFF whose blocks of rows are
  // whole strips, compressed and stored in order. The record of a block is
  // record_size() bytes (each strip's size and checksum).
  virtual bool keeps_record() const { return false; }
  virtual std::size_t record_size(RowRange range) const {
    (void)range;
    return 0;
  }
  // The record of the rows written since the last call.
  virtual std::string take_record() { return {}; }
  // Flushes every row written so far to the disk; may run while another
  // thread writes the next rows.
  virtual void flush() {}
  // Takes rows `range`, the next ones to write, from the file an earlier run
  // left with the same layout, checked against their record: false (and
  // nothing written) when that file does not hold them as recorded.
  virtual bool take_over(const std::string &earlier, RowRange range, std::string_view record) {
    (void)earlier;
    (void)range;
    (void)record;
    return false;
  }
  // Whether write() goes through GDAL, whose block cache reads share.
  virtual bool uses_gdal() const { return true; }
};

class Stack {
 public:
  virtual ~Stack() = default;
  Stack(const Stack &) = delete;
  Stack &operator=(const Stack &) = delete;

  const std::string &name() const { return name_; }
  std::int64_t rows() const { return rows_; }
  std::int64_t cols() const { return cols_; }
  int periods() const { return periods_; }
  std::int64_t pixels() const { return rows_ * cols_; }
  virtual bool is_csv() const = 0;
  // A good number of rows per block for reading (the storage's block height).
  virtual std::int64_t natural_block_rows() const { return 1; }

  // Reads rows [range.first, range.first + range.count) into out
  // (count * cols * periods values). Missing values become the gap marker,
  // or NaN for raw reads.
  virtual void read(RowRange range, std::vector<double> &out) const = 0;
  // The id of a CSV row, empty when the table has none (and for rasters).
  virtual std::string id_of(std::int64_t row) const {
    (void)row;
    return {};
  }
  // Reads the series of one pixel.
  virtual std::vector<double> read_pixel(std::int64_t row, std::int64_t col) const = 0;

  // Every file read for this stack: the CSV file, or each file GDAL opens
  // for the rasters (those behind a VRT included).
  virtual std::vector<std::string> files() const = 0;
  // The scale and offset of each period's stored values (value = stored *
  // scale + offset).
  virtual std::vector<std::pair<double, double>> scales() const = 0;

  // Checks, before anything is computed, that create_output can make this
  // output at path: the format (from --format, else the extension, else
  // the input's), the creation options, the data type. Throws UserError.
  virtual void check_output(const std::string &path, int bands, ValueKind kind,
                            const WriteOptions &options) const = 0;

  // Creates an output shaped like this stack, with `bands` values per
  // pixel, at path: the same format (GeoTIFF for a VRT or a list of files),
  // georeferencing, band descriptions, header and ids; the gap marker is the
  // output's nodata value (an empty CSV field).
  virtual std::unique_ptr<OutputWriter> create_output(const std::string &path, int bands,
                                                      ValueKind kind,
                                                      const WriteOptions &options) const = 0;

 protected:
  Stack(std::string name, std::int64_t rows, std::int64_t cols, int periods)
      : name_(std::move(name)), rows_(rows), cols_(cols), periods_(periods) {}
  void set_shape(std::int64_t rows, std::int64_t cols, int periods) {
    rows_ = rows;
    cols_ = cols;
    periods_ = periods;
  }

 private:
  std::string name_;
  std::int64_t rows_;
  std::int64_t cols_;
  int periods_;
};

// Opens one CSV file, one raster (any number of bands), or several
// single-band rasters in period order. Throws UserError naming the file.
std::unique_ptr<Stack> open_stack(const std::vector<std::string> &paths,
                                  const ReadOptions &options);

// True when the path names a CSV file (by its extension).
bool is_csv_path(const std::string &path);

// Sets up GDAL once: drivers, a bounded block cache, errors kept quiet so
// that they reach the user as one line.
void init_gdal();

}  // namespace ardolin::cli
