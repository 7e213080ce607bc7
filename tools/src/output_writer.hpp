// What a run writes its results through: an output being written block
// after block in row order (a CSV table, a raster through GDAL, or the
// command's own GeoTIFF strips), and how its values are stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardolin::cli {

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

}  // namespace ardolin::cli
