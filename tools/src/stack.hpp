// Stacks of series as the command reads and writes them: a CSV table (one
// series per row) or rasters read through GDAL (one band per period, or one
// single-band file per period). A stack is read in blocks of rows; each block
// comes out pixel after pixel, each pixel's series contiguous, the layout the
// batch layer takes. open_stack.hpp opens one.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "csv.hpp"
#include "output_writer.hpp"
#include "user_error.hpp"

namespace ardolin::cli {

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

}  // namespace ardolin::cli
