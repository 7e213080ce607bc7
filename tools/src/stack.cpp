/*
 * Opens a CSV table or a set of rasters as one Stack of series, and writes results in the matching
 * kind of file. open_stack picks the reader. Both readers fill doubles pixel after pixel with the
 * periods of a pixel side by side, and the writers take blocks in that layout. check_output can
 * refuse an output before create_output makes the file. A writer's finish must follow its last
 * write, since closing the file can still report an error. Reads share file handles, so mutexes
 * serialise them.
 */
#include "stack.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <sstream>

#include <unistd.h>

#include "ardolin/ardolin.h"
#include "files.hpp"
#include "geotiff_writer.hpp"

namespace ardolin::cli {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// GDAL keeps the last error for each thread, so this must run on the thread that made the failing
// call, before another call replaces the message.
std::string last_gdal_error() {
  const char *msg = CPLGetLastErrorMsg();
  return (msg != nullptr && *msg != '\0') ? std::string(msg) : std::string("unknown GDAL error");
}

// Why a read of a window failed. Inputs are decoded on GDAL's own threads,
// whose errors never reach the caller's thread; when the caller saw none,
// the window is read again on this thread alone, once, for the message.
std::string read_failure(GDALDatasetH ds, int x, int y, int w, int h) {
  const char *msg = CPLGetLastErrorMsg();
  if (msg != nullptr && *msg != '\0') return msg;
  const char *const one_thread[] = {"NUM_THREADS=1", nullptr};
  GDALDatasetH again = GDALOpenEx(GDALGetDescription(ds), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                  nullptr, one_thread, nullptr);
  if (again == nullptr) return last_gdal_error();
  // The bands are read one at a time into the same buffer, so it needs room for one band of the
  // window. The values are thrown away.
  std::vector<double> scratch(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // A message left by the reopening must not be taken for the reason of the failed read. If the
  // second read succeeds, the result is the text for an unknown error.
  CPLErrorReset();
  for (int b = 1; b <= GDALGetRasterCount(again); ++b) {
    if (GDALRasterIO(GDALGetRasterBand(again, b), GF_Read, x, y, w, h, scratch.data(), w, h,
                     GDT_Float64, 0, 0) != CE_None) {
      break;
    }
  }
  std::string reason = last_gdal_error();
  GDALClose(again);
  return reason;
}

void require_readable_file(const std::string &path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // GDAL also reads names that are not files (NETCDF:"f.nc":var, /vsizip/...).
  if (path.find(':') != std::string::npos || path.rfind("/vsi", 0) == 0) return;
  // The overload with an error code does not throw, so a path that cannot be examined is reported
  // here as a UserError.
  if (ec || !std::filesystem::exists(status)) throw UserError(path + ": no such file");
  if (std::filesystem::is_directory(status)) throw UserError(path + ": is a directory, not a file");
}

// ------------------------------------------------------------------ CSV --

// A CSV table read in blocks of rows: the file is checked whole once when
// it is opened (every record, so that a bad field is reported before
// anything is computed), keeping only where every kCheckpoint-th row
// starts; a block is read again from the file when it is wanted.
class CsvStack final : public Stack {
 public:
  // Rows between two kept starting points. A larger step keeps fewer of them in memory, but makes
  // a read that begins between two of them parse more rows to reach its first.
  static constexpr std::int64_t kCheckpoint = 4096;

  // The base class starts with no rows and no periods, because both are known only after scan()
  // has gone through the file and called set_shape. Raw reading implies NaN for missing values,
  // whatever nan_missing says.
  CsvStack(std::string path, const ReadOptions &options)
      : Stack(path, 0, 1, 0),
        csv_(options.csv),
        scale_(options.scale.value_or(1.0)),
        offset_(options.offset.value_or(0.0)),
        raw_(options.raw),
        nan_missing_(options.raw || options.nan_missing) {
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw UserError(path + ": cannot read the file");
    try {
      scan();
    } catch (const CsvError &e) {
      throw UserError(name() + ": " + e.what());
    } catch (const std::bad_alloc &) {
      throw UserError(name() + ": not enough memory to read it");
    }
  }
  ~CsvStack() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  CsvStack(const CsvStack &) = delete;
  CsvStack &operator=(const CsvStack &) = delete;

  bool is_csv() const override { return true; }
  // Blocks of this height start on a checkpoint, so reading one does not begin by parsing rows
  // that are then dropped.
  std::int64_t natural_block_rows() const override { return kCheckpoint; }
  std::vector<std::string> files() const override { return {name()}; }
  // The pair is repeated for each period, since one scale and offset hold for the whole table. It
  // is reported for raw reads too, where the values come back unscaled.
  std::vector<std::pair<double, double>> scales() const override {
    return std::vector<std::pair<double, double>>(static_cast<std::size_t>(periods()),
                                                  {scale_, offset_});
  }

  void read(RowRange range, std::vector<double> &out) const override {
    const auto n = static_cast<std::size_t>(periods());
    out.resize(static_cast<std::size_t>(range.count) * n);
    std::vector<std::string> ids;
    read_rows(range, out.data(), layout_.has_id ? &ids : nullptr);
    // read_rows fills in stored values, so scaling and the marker for missing values are applied
    // here, once for each value.
    for (double &v : out) v = convert(v);
    if (layout_.has_id) {
      // Kept for the writer of the same rows; a few blocks are in flight at
      // most (a table read for its quality words is never written).
      const std::lock_guard<std::mutex> lock(mutex_);
      ids_[range.first] = std::move(ids);
      // The map is ordered by first row, so the entry dropped is the one nearest the start of the
      // table. Losing an entry costs a second read in ids(), not a wrong id.
      if (ids_.size() > 4) ids_.erase(ids_.begin());
    }
  }

  // A row outside the table, or a table without ids, gives an empty string, whereas read_pixel
  // throws for a row outside it.
  std::string id_of(std::int64_t row) const override {
    if (!layout_.has_id || row < 0 || row >= rows()) return {};
    return ids({row, 1}).front();
  }

  // The ids of rows [range.first, range.first + range.count): those of the
  // last read of that range, else read again.
  std::vector<std::string> ids(RowRange range) const {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto it = ids_.find(range.first);
      // The count must match as well as the first row, because a read of one row and a read of a
      // block can start at the same place.
      if (it != ids_.end() && static_cast<std::int64_t>(it->second.size()) == range.count) {
        std::vector<std::string> found = std::move(it->second);
        // The ids are moved out and the entry is removed, so a second request for the same range
        // reads the file again.
        ids_.erase(it);
        return found;
      }
    }
    std::vector<double> values(static_cast<std::size_t>(range.count) *
                               static_cast<std::size_t>(periods()));
    std::vector<std::string> found;
    read_rows(range, values.data(), &found);
    return found;
  }

  std::vector<double> read_pixel(std::int64_t row, std::int64_t col) const override {
    if (row < 0 || row >= rows() || col != 0) {
      throw UserError(name() + ": no row " + std::to_string(row) + " (the file has " +
                      std::to_string(rows()) + " series, numbered from 0)");
    }
    std::vector<double> out;
    read({row, 1}, out);
    return out;
  }

  void check_output(const std::string &path, int bands, ValueKind kind,
                    const WriteOptions &options) const override;
  std::unique_ptr<OutputWriter> create_output(const std::string &path, int bands, ValueKind kind,
                                              const WriteOptions &options) const override;

  const CsvLayout &layout() const { return layout_; }

 private:
  // Where a record starts, as a byte offset and the number of lines before it. The line count lets
  // a reader that starts in the middle of the file carry on the numbering.
  struct Checkpoint {
    std::uint64_t offset = 0;
    std::size_t line = 0;
  };

  // Missing values are replaced before any scaling, so that neither marker is changed by it. With
  // scale 0.0001 and offset 0, a stored 2500 becomes 0.25, or stays 2500 when raw.
  double convert(double stored) const {
    if (std::isnan(stored)) return nan_missing_ ? kNaN : ARDOLIN_GAP;
    return raw_ ? stored : stored * scale_ + offset_;
  }

  // The reader pulls its bytes from the shared file_, so it is usable only until something else
  // moves the file position. read_rows holds file_mutex_ for as long as it uses one.
  CsvReader reader_at(const Checkpoint &at) const {
    if (std::fseek(file_, static_cast<long>(at.offset), SEEK_SET) != 0) {
      throw UserError(name() + ": cannot read the file");
    }
    return CsvReader(
        [this](char *buffer, std::size_t size) {
          // A count of 0 means either the end of the file or a failure. ferror tells them apart,
          // so that a failed read is not taken for a shorter table.
          const std::size_t got = std::fread(buffer, 1, size, file_);
          if (got == 0 && std::ferror(file_) != 0)
            throw UserError(name() + ": cannot read the file");
          return got;
        },
        csv_.delimiter, at.offset, at.line);
  }

  // Goes through the whole table once, parsing each row into a scratch buffer that is then reused.
  // What stays is the layout, the checkpoints and the number of rows.
  void scan() {
    CsvReader reader = reader_at({});
    CsvRecord first;
    if (!reader.next(first)) throw UserError(name() + ": no series in the file");
    // The offset must be taken before the next record is read, since it belongs to the record read
    // last. The second record is fetched early because csv_layout looks at both to settle the
    // header and columns.
    const Checkpoint first_at{reader.record_offset(), first.line - 1};
    CsvRecord record;
    const bool has_second = reader.next(record);
    const Checkpoint second_at{reader.record_offset(), record.line - 1};
    layout_ = csv_layout(first, has_second ? &record : nullptr, csv_);
    if (layout_.columns == 0) throw UserError(name() + ": the rows hold no values");
    if (layout_.columns > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      throw UserError(name() + ": too many columns");
    }
    std::vector<double> values(layout_.columns);
    std::int64_t rows = 0;
    // Checkpoints count data rows and not the header, so entry k is where row k * 4096 starts. The
    // offset is noted before the count goes up.
    const auto add = [&](const CsvRecord &r, const Checkpoint &at) {
      if (rows % kCheckpoint == 0) checkpoints_.push_back(at);
      csv_values(r, layout_, values.data(), nullptr);
      ++rows;
    };
    // The first two records were read to find the layout, so they are added by hand before the
    // loop goes on. A header is not a row of data.
    if (!layout_.has_header) add(first, first_at);
    if (has_second) {
      add(record, second_at);
      while (reader.next(record)) add(record, {reader.record_offset(), record.line - 1});
    }
    // A table with a header and nothing below it gets here with no rows.
    if (rows == 0) throw UserError(name() + ": no series in the file");
    set_shape(rows, 1, static_cast<int>(layout_.columns));
  }

  // Rows of stored values (NaN for missing ones), and their ids.
  void read_rows(RowRange range, double *values, std::vector<std::string> *ids) const {
    // Held for the whole read, because the file position and the place to resume from are shared
    // by all callers.
    const std::lock_guard<std::mutex> lock(file_mutex_);
    const auto checkpoint = static_cast<std::size_t>(range.first / kCheckpoint);
    std::int64_t row = static_cast<std::int64_t>(checkpoint) * kCheckpoint;
    // Row 10000 belongs to checkpoint 2, which starts at row 8192, so 1808 rows are parsed and
    // dropped before the first wanted one.
    Checkpoint at = checkpoints_[checkpoint];
    // Resumes where the last read ended when that lies beyond the checkpoint but not past the
    // wanted row. Blocks of 1000 rows read in order then start directly, instead of parsing again
    // from the checkpoint.
    if (next_row_ <= range.first && next_row_ > row) {
      row = next_row_;
      at = next_at_;
    }
    CsvReader reader = reader_at(at);
    CsvRecord record;
    const auto n = static_cast<std::size_t>(periods());
    try {
      for (; row < range.first + range.count; ++row) {
        if (!reader.next(record))
          throw UserError(name() + ": the file is shorter than when it was opened");
        if (row < range.first) continue;
        std::string id;
        csv_values(record, layout_, values + static_cast<std::size_t>(row - range.first) * n,
                   ids != nullptr ? &id : nullptr);
        if (ids != nullptr) ids->push_back(std::move(id));
      }
    } catch (const CsvError &e) {
      throw UserError(name() + ": " + e.what() + " (the file changed while it was read)");
    }
    // Set only after a complete read. A read that throws leaves the earlier pair in place, and the
    // two fields still describe the same record.
    next_row_ = row;
    next_at_ = {reader.offset(), reader.line()};
  }

  CsvOptions csv_;
  double scale_;
  double offset_;
  bool raw_;
  bool nan_missing_;
  std::FILE *file_ = nullptr;
  CsvLayout layout_;
  std::vector<Checkpoint> checkpoints_;
  // Guards file_ together with next_row_ and next_at_. It is not held at the same time as mutex_,
  // which guards ids_, so the two need no locking order.
  mutable std::mutex file_mutex_;
  mutable std::int64_t next_row_ = 0;
  mutable Checkpoint next_at_;
  mutable std::mutex mutex_;
  mutable std::map<std::int64_t, std::vector<std::string>> ids_;
};

// Writes CSV rows as blocks arrive, through a buffered stream.
class CsvWriter final : public OutputWriter {
 public:
  // The writer keeps references to the table and to the caller's CsvRows without owning them, so
  // both must outlive it. The header is written here, before any block.
  CsvWriter(const std::string &path, const CsvStack &table, int bands, ValueKind kind,
            const WriteOptions &options)
      : path_(path),
        table_(table),
        bands_(static_cast<std::size_t>(bands)),
        kind_(kind),
        rows_(options.csv_rows) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw UserError(path + ": cannot create the output");
    const CsvLayout &layout = table_.layout();
    if (rows_ != nullptr) {
      put(rows_->header() + '\n');
    } else if (layout.has_header) {
      std::string line;
      // The stored header includes the id column, so the name of value column b sits one place
      // further on when the table has ids.
      const std::size_t skip = layout.has_id ? 1 : 0;
      if (layout.has_id) line += quote_csv_field(layout.header.front());
      for (std::size_t b = 0; b < bands_; ++b) {
        if (b > 0 || layout.has_id) line += ',';
        // With as many bands as the input has value columns, the input's names are kept. Otherwise
        // the given band names are used, and beyond those b1, b2 and so on by position.
        if (bands_ == layout.columns) line += quote_csv_field(layout.header[b + skip]);
        else if (b < options.band_names.size()) line += options.band_names[b];
        else line += std::string("b").append(std::to_string(b + 1));
      }
      line += '\n';
      put(line);
    }
  }
  ~CsvWriter() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  CsvWriter(const CsvWriter &) = delete;
  CsvWriter &operator=(const CsvWriter &) = delete;

  void write(RowRange range, const std::vector<double> &values) override {
    std::string text;
    char number[40];
    const bool has_id = table_.layout().has_id;
    const std::vector<std::string> ids = has_id ? table_.ids(range) : std::vector<std::string>();
    if (rows_ != nullptr) {
      for (std::int64_t r = 0; r < range.count; ++r) {
        const std::string id = has_id ? ids[static_cast<std::size_t>(r)] : std::string();
        // The label is the quoted id, or the row number counted from 1 when there is none. In a
        // block that starts at row 4096, the first row is labelled 4097.
        rows_->append(text, id.empty() ? std::to_string(range.first + r + 1) : quote_csv_field(id),
                      &values[static_cast<std::size_t>(r) * bands_]);
      }
      put(text);
      return;
    }
    for (std::int64_t r = 0; r < range.count; ++r) {
      bool first = true;
      if (has_id) {
        text += quote_csv_field(ids[static_cast<std::size_t>(r)]);
        first = false;
      }
      for (std::size_t b = 0; b < bands_; ++b) {
        // The comma goes in before the test for a missing value, so an empty field keeps its
        // column. The values 1, gap, 3 give "1,,3".
        if (!first) text += ',';
        first = false;
        const double v = values[static_cast<std::size_t>(r) * bands_ + b];
        if (v == ARDOLIN_GAP) continue;  // missing: empty field
        if (std::isnan(v)) {
          text += "nan";
        } else {
          // Integers as integers; values with every digit needed to read
          // back the same double.
          std::snprintf(number, sizeof number, kind_ == ValueKind::integer ? "%.0f" : "%.17g", v);
          text += number;
        }
      }
      text += '\n';
    }
    put(text);
  }

  void finish() override {
    // fflush hands the buffered text to the system and fsync waits until it is on the storage
    // device. The order matters, since fsync does not see what is still in the stream's buffer.
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
      throw UserError(path_ + ": cannot write the output: " + std::strerror(errno));
    }
    const int rc = std::fclose(file_);
    // The stream is gone even when fclose fails, so the pointer is cleared before the result is
    // tested. The destructor would otherwise close it a second time.
    file_ = nullptr;
    if (rc != 0) throw UserError(path_ + ": cannot write the output: " + std::strerror(errno));
  }

 private:
  void put(const std::string &text) {
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
      throw UserError(path_ + ": cannot write the output: " + std::strerror(errno));
    }
  }

  std::string path_;
  const CsvStack &table_;
  std::size_t bands_;
  ValueKind kind_;
  const CsvRows *rows_;
  std::FILE *file_ = nullptr;
};

void CsvStack::check_output(const std::string &path, int bands, ValueKind kind,
                            const WriteOptions &options) const {
  (void)bands;
  (void)kind;
  // The name alone decides here. The options refused below have no meaning for text, and are
  // reported instead of being ignored.
  if (!is_csv_path(path)) {
    throw UserError(path + ": a CSV table is written as a CSV table: name the output .csv");
  }
  if (!options.format.empty() || !options.creation.empty() || !options.data_type.empty() ||
      options.nodata || options.scale || options.offset) {
    throw UserError(path +
                    ": --format, --co, --output-type, --output-nodata, --output-scale and "
                    "--output-offset apply to raster outputs, not to a CSV table");
  }
}

std::unique_ptr<OutputWriter> CsvStack::create_output(const std::string &path, int bands,
                                                      ValueKind kind,
                                                      const WriteOptions &options) const {
  return std::make_unique<CsvWriter>(path, *this, bands, kind, options);
}

std::unique_ptr<Stack> open_csv(const std::string &path, const ReadOptions &options) {
  require_readable_file(path);
  return std::make_unique<CsvStack>(path, options);
}

// --------------------------------------------------------------- raster --

struct Band {
  // The handle belongs to its dataset and is valid only while that stays open, so a Band is not
  // closed by itself.
  GDALRasterBandH handle = nullptr;
  bool has_nodata = false;
  double nodata = 0.0;
  bool is_float32 = false;
  double scale = 1.0;
  double offset = 0.0;
  std::string description;
};

class RasterStack final : public Stack {
 public:
  // Takes over the datasets, which the destructor closes. A scale or offset in the options
  // replaces the file's own in every band, and the two are replaced independently of each other.
  RasterStack(std::string name, std::vector<GDALDatasetH> datasets, std::vector<Band> bands,
              std::int64_t rows, std::int64_t cols, const ReadOptions &options)
      : Stack(std::move(name), rows, cols, static_cast<int>(bands.size())),
        datasets_(std::move(datasets)),
        bands_(std::move(bands)),
        raw_(options.raw),
        nan_missing_(options.raw || options.nan_missing) {
    for (Band &b : bands_) {
      if (options.scale) b.scale = *options.scale;
      if (options.offset) b.offset = *options.offset;
    }
  }

  ~RasterStack() override {
    for (GDALDatasetH ds : datasets_) GDALClose(ds);
  }

  bool is_csv() const override { return false; }

  // Lists each dataset's own name and then the files GDAL reports for it, so one file can appear
  // twice. input_identities removes such repeats.
  std::vector<std::string> files() const override {
    std::vector<std::string> all;
    for (GDALDatasetH ds : datasets_) {
      all.emplace_back(GDALGetDescription(ds));
      char **list = GDALGetFileList(ds);
      for (char **f = list; f != nullptr && *f != nullptr; ++f) all.emplace_back(*f);
      CSLDestroy(list);
    }
    return all;
  }

  // The scales are reported for raw reads too, so a caller that takes stored values can still
  // apply them.
  std::vector<std::pair<double, double>> scales() const override {
    std::vector<std::pair<double, double>> all;
    for (const Band &b : bands_) all.emplace_back(b.scale, b.offset);
    return all;
  }

  void check_output(const std::string &path, int bands, ValueKind kind,
                    const WriteOptions &options) const override;

  // The block height of the first band stands for the whole stack, and is never below 1, so it can
  // be used as a step.
  std::int64_t natural_block_rows() const override {
    int bx = 0;
    int by = 0;
    GDALGetBlockSize(bands_.front().handle, &bx, &by);
    return by > 0 ? by : 1;
  }

  void read(RowRange range, std::vector<double> &out) const override {
    const auto n = static_cast<std::size_t>(periods());
    const auto c = static_cast<std::size_t>(cols());
    out.resize(static_cast<std::size_t>(range.count) * c * n);
    read_window(0, range.first, cols(), range.count, out.data());
  }

  std::vector<double> read_pixel(std::int64_t row, std::int64_t col) const override {
    if (row < 0 || row >= rows() || col < 0 || col >= cols()) {
      throw UserError(name() + ": no pixel at row " + std::to_string(row) + ", column " +
                      std::to_string(col) + " (the raster is " + std::to_string(rows()) +
                      " rows by " + std::to_string(cols()) + " columns)");
    }
    std::vector<double> out(static_cast<std::size_t>(periods()));
    read_window(col, row, 1, 1, out.data());
    return out;
  }

  std::unique_ptr<OutputWriter> create_output(const std::string &path, int bands, ValueKind kind,
                                              const WriteOptions &options) const override;

 private:
  // Reads a window into buf, pixel after pixel, periods contiguous.
  void read_window(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
                   double *buf) const {
    const auto n = static_cast<std::size_t>(periods());
    const auto pixel_space = static_cast<GSpacing>(n) * static_cast<GSpacing>(sizeof(double));
    const GSpacing line_space = pixel_space * static_cast<GSpacing>(w);
    // The GDAL handles are shared by all callers and must not be used by two threads at once. The
    // lock also covers the scaling loop below.
    std::lock_guard<std::mutex> lock(mutex_);
    // An uncompressed GeoTIFF is read through a mapping of the file, three
    // times as fast as through GDAL's block cache (unless the user says
    // otherwise).
    const CPLConfigOptionSetter mapped("GTIFF_VIRTUAL_MEM_IO", "YES", true);
    if (datasets_.size() == 1) {
      // All bands in one request: GDAL then decodes each block of a
      // pixel-interleaved file once, not once per band.
      const CPLErr err = GDALDatasetRasterIOEx(
          datasets_.front(), GF_Read, static_cast<int>(x), static_cast<int>(y), static_cast<int>(w),
          static_cast<int>(h), buf, static_cast<int>(w), static_cast<int>(h), GDT_Float64,
          static_cast<int>(n), nullptr, pixel_space, line_space, sizeof(double), nullptr);
      if (err != CE_None) {
        throw UserError(name() + ": cannot read: " +
                        read_failure(datasets_.front(), static_cast<int>(x), static_cast<int>(y),
                                     static_cast<int>(w), static_cast<int>(h)));
      }
    }
    // Separate files are read one band at a time, each starting p doubles into the buffer so that
    // the periods interleave. With one dataset the condition is false at once, as the request
    // above has filled the buffer.
    for (std::size_t p = 0; p < n && datasets_.size() > 1; ++p) {
      const CPLErr err =
          GDALRasterIOEx(bands_[p].handle, GF_Read, static_cast<int>(x), static_cast<int>(y),
                         static_cast<int>(w), static_cast<int>(h), buf + p, static_cast<int>(w),
                         static_cast<int>(h), GDT_Float64, pixel_space, line_space, nullptr);
      if (err != CE_None) {
        throw UserError(name() + ": cannot read band " + std::to_string(p + 1) + ": " +
                        read_failure(GDALGetBandDataset(bands_[p].handle), static_cast<int>(x),
                                     static_cast<int>(y), static_cast<int>(w),
                                     static_cast<int>(h)));
      }
    }
    // Each period's nodata (NaN where there is none: no value equals it),
    // scale and offset side by side, so that the loop runs without branches.
    const double fill = nan_missing_ ? kNaN : ARDOLIN_GAP;
    std::vector<double> nodata(n);
    std::vector<double> scale(n);
    std::vector<double> offset(n);
    bool float32_nodata = false;
    for (std::size_t p = 0; p < n; ++p) {
      const Band &b = bands_[p];
      nodata[p] = b.has_nodata ? b.nodata : kNaN;
      // Neutral values stand in for raw reads. The loop below also tests raw_ itself, so they are
      // not applied to the stored values.
      scale[p] = raw_ ? 1.0 : b.scale;
      offset[p] = raw_ ? 0.0 : b.offset;
      float32_nodata = float32_nodata || (b.has_nodata && b.is_float32);
    }
    const auto pixels = static_cast<std::size_t>(w * h);
    for (std::size_t px = 0; px < pixels; ++px) {
      double *series = buf + px * n;
      for (std::size_t p = 0; p < n; ++p) {
        const double v = series[p];
        // The comparison uses the stored value, before scaling, because nodata is given in stored
        // units. A nodata of -9999 with scale 0.0001 would otherwise turn into -0.9999 and pass
        // for data.
        bool missing = std::isnan(v) || v == nodata[p];
        // A Float32 pixel of 0.1 arrives as 0.10000000149..., which differs from a double nodata
        // of 0.1. Narrowing both to float makes them equal. Bands of other types keep the
        // comparison in double.
        if (float32_nodata && bands_[p].is_float32 && !std::isnan(nodata[p])) {
          missing = std::isnan(v) || static_cast<float>(v) == static_cast<float>(nodata[p]);
        }
        // Raw values keep every bit (a scale of 1 and an offset of 0 would
        // turn -0 into +0).
        series[p] = missing ? fill : (raw_ ? v : v * scale[p] + offset[p]);
      }
    }
  }

  std::vector<GDALDatasetH> datasets_;
  std::vector<Band> bands_;
  bool raw_;
  bool nan_missing_;
  mutable std::mutex mutex_;
};

// Reads what a band says about itself. GDAL reports through ok whether a value is set, and the
// flag is reused, so it is examined after each call before the next one overwrites it.
Band describe_band(GDALRasterBandH h) {
  Band b;
  b.handle = h;
  int ok = 0;
  b.nodata = GDALGetRasterNoDataValue(h, &ok);
  b.has_nodata = ok != 0;
  b.is_float32 = GDALGetRasterDataType(h) == GDT_Float32;
  b.scale = GDALGetRasterScale(h, &ok);
  if (ok == 0) b.scale = 1.0;
  b.offset = GDALGetRasterOffset(h, &ok);
  if (ok == 0) b.offset = 0.0;
  const char *d = GDALGetDescription(h);
  b.description = d != nullptr ? d : "";
  return b;
}

// Returns an open dataset with at least one band, which the caller must close. On failure nothing
// is left open.
GDALDatasetH open_raster(const std::string &path) {
  require_readable_file(path);
  CPLErrorReset();
  // Compressed GeoTIFF inputs are decoded on every core (drivers without
  // the option ignore it).
  const char *const open_options[] = {"NUM_THREADS=ALL_CPUS", nullptr};
  GDALDatasetH ds =
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, open_options, nullptr);
  if (ds == nullptr) throw UserError(path + ": not a raster GDAL can read");
  // A container such as a netCDF file with several variables can open without bands of its own.
  // The first subdataset entry has the form KEY=name, and the part after the equals sign is a name
  // that can be given as input.
  if (GDALGetRasterCount(ds) == 0) {
    char **sub = GDALGetMetadata(ds, "SUBDATASETS");
    std::string hint;
    if (sub != nullptr && sub[0] != nullptr) {
      const char *eq = std::strchr(sub[0], '=');
      if (eq != nullptr) hint = std::string("; name one variable, for example ").append(eq + 1);
    }
    // The metadata list belongs to the dataset, so the hint is copied out of it before this call.
    GDALClose(ds);
    throw UserError(path + ": holds no raster bands" + hint);
  }
  return ds;
}

// One path gives a period for each band, while several paths give one period for each file, in the
// order listed. The first file sets the size that the others must match.
std::unique_ptr<Stack> open_rasters(const std::vector<std::string> &paths,
                                    const ReadOptions &options) {
  std::vector<GDALDatasetH> datasets;
  std::vector<Band> bands;
  try {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    for (const std::string &path : paths) {
      GDALDatasetH ds = open_raster(path);
      // Stored as soon as it is open, so that the handler at the end closes it if a later check
      // throws.
      datasets.push_back(ds);
      const std::int64_t r = GDALGetRasterYSize(ds);
      const std::int64_t c = GDALGetRasterXSize(ds);
      if (datasets.size() == 1) {
        rows = r;
        cols = c;
      } else if (r != rows || c != cols) {
        throw UserError(path + ": " + std::to_string(c) + " x " + std::to_string(r) +
                        " pixels, but " + paths.front() + " has " + std::to_string(cols) + " x " +
                        std::to_string(rows) + ": the rasters differ in size");
      }
      const int count = GDALGetRasterCount(ds);
      if (paths.size() > 1 && count != 1) {
        throw UserError(path + ": " + std::to_string(count) +
                        " bands; a list of files takes one single-band file per period");
      }
      for (int b = 1; b <= count; ++b) {
        Band band = describe_band(GDALGetRasterBand(ds, b));
        // A file in a list often has an unnamed band, so its name without folder and extension
        // labels the period: data/2020-05.tif gives 2020-05.
        if (paths.size() > 1 && band.description.empty()) {
          band.description = std::filesystem::path(path).stem().string();
        }
        bands.push_back(band);
      }
    }
    const std::string name = paths.size() == 1 ? paths.front() : paths.front() + " ...";
    return std::make_unique<RasterStack>(name, std::move(datasets), std::move(bands), rows, cols,
                                         options);
  } catch (...) {
    for (GDALDatasetH ds : datasets) GDALClose(ds);
    throw;
  }
}

// Picks the format for an output whose name and options do not settle it. Formats that GDAL can
// read but not create block by block fall back to GeoTIFF.
std::string default_format(GDALDatasetH input) {
  GDALDriverH driver = GDALGetDatasetDriver(input);
  const std::string name = driver != nullptr ? GDALGetDriverShortName(driver) : "";
  const bool can_create =
      driver != nullptr && GDALGetMetadataItem(driver, GDAL_DCAP_CREATE, nullptr) != nullptr;
  // A VRT describes other files; its results are stored as a GeoTIFF.
  if (name.empty() || name == "VRT" || name == "MEM" || !can_create) return "GTiff";
  return name;
}

// Writes a raster as blocks of rows arrive.
class RasterWriter final : public OutputWriter {
 public:
  // Takes ownership of the open dataset. Blocks may then be written until finish() closes it.
  RasterWriter(std::string path, GDALDatasetH out, int bands, std::int64_t cols)
      : path_(std::move(path)), out_(out), bands_(bands), cols_(cols) {}
  ~RasterWriter() override {
    if (out_ != nullptr) GDALClose(out_);
  }
  RasterWriter(const RasterWriter &) = delete;
  RasterWriter &operator=(const RasterWriter &) = delete;

  void write(RowRange range, const std::vector<double> &values) override {
    const auto nb = static_cast<std::size_t>(bands_);
    // A wrong size would make GDAL read past the end of the vector. A block of 256 rows by 100
    // columns with 2 bands must hold 51200 values. This is an error in the program, hence not a
    // UserError.
    if (values.size() != static_cast<std::size_t>(range.count * cols_) * nb) {
      throw std::logic_error("a block of the wrong size for " + path_);
    }
    const auto pixel_space = static_cast<GSpacing>(nb) * static_cast<GSpacing>(sizeof(double));
    const GSpacing line_space = pixel_space * static_cast<GSpacing>(cols_);
    CPLErrorReset();
    if (GDALDatasetRasterIOEx(out_, GF_Write, 0, static_cast<int>(range.first),
                              static_cast<int>(cols_), static_cast<int>(range.count),
                              const_cast<double *>(values.data()), static_cast<int>(cols_),
                              static_cast<int>(range.count), GDT_Float64, bands_, nullptr,
                              pixel_space, line_space, sizeof(double), nullptr) != CE_None) {
      throw UserError(path_ + ": cannot write the output: " + last_gdal_error());
    }
    // GDAL may hold written blocks in its cache and fail only when it stores them. Flushing here
    // brings such a failure out with the block that caused it, and the reset above keeps older
    // errors from being mistaken for it.
    GDALFlushCache(out_);
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw UserError(path_ + ": cannot write the output: " + last_gdal_error());
    }
  }

  void finish() override {
    CPLErrorReset();
    // Closing writes what is still pending, such as the file's directory, so errors are examined
    // after it. The pointer is cleared to keep the destructor from closing the dataset again.
    GDALClose(out_);
    out_ = nullptr;
    if (CPLGetLastErrorType() >= CE_Failure) {
      throw UserError(path_ + ": cannot write the output: " + last_gdal_error());
    }
  }

 private:
  std::string path_;
  GDALDatasetH out_;
  int bands_;
  std::int64_t cols_;
};

// What a raster output is made with: the driver, the data type and the
// creation options (owned: CSLDestroy).
struct RasterTarget {
  GDALDriverH driver = nullptr;
  std::string format;
  GDALDataType type = GDT_Float64;
  char **creation = nullptr;
};

// The format of a raster output: --format, else the one its extension
// names, else the input's own.
std::string output_format(const std::string &path, const WriteOptions &options,
                          const std::string &like_input) {
  if (!options.format.empty()) return options.format;
  // The extension is lowered first, so OUT.TIF counts as a GeoTIFF. An extension not listed here
  // leaves the choice to the input's format.
  std::string ext = std::filesystem::path(path).extension().string();
  for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".tif" || ext == ".tiff") return "GTiff";
  if (ext == ".nc") return "netCDF";
  if (ext == ".vrt") return "VRT";
  if (ext == ".csv") return "CSV";
  return like_input;
}

// Used both to check an output and to create it, so the two agree on driver, type and options. The
// caller must free the creation list. The checks that throw before the list is started have
// nothing to free.
RasterTarget resolve_target(const std::string &path, ValueKind kind, const WriteOptions &options,
                            const std::string &like_input) {
  RasterTarget t;
  t.format = output_format(path, options, like_input);
  if (t.format == "VRT") {
    throw UserError(path +
                    ": a VRT only describes other files and cannot hold results; "
                    "name the output .tif (or choose another --format)");
  }
  if (t.format == "CSV") {
    throw UserError(path + ": a raster input is written as a raster; name the output .tif or .nc");
  }
  t.driver = GDALGetDriverByName(t.format.c_str());
  if (t.driver == nullptr) throw UserError(path + ": no GDAL format named " + t.format);
  if (GDALGetMetadataItem(t.driver, GDAL_DCAP_CREATE, nullptr) == nullptr) {
    throw UserError(path + ": GDAL cannot create " + t.format + " files; choose another --format");
  }
  // Whole numbers default to Int16 and other values to Float64, the same defaults output_encodings
  // uses when no type is given.
  t.type = kind == ValueKind::integer ? GDT_Int16 : GDT_Float64;
  if (!options.data_type.empty()) {
    t.type = GDALGetDataTypeByName(options.data_type.c_str());
    if (t.type == GDT_Unknown) throw UserError("unknown data type " + options.data_type);
  }
  if (t.format == "GTiff") {
    t.creation = CSLSetNameValue(t.creation, "COMPRESS", "DEFLATE");
    t.creation = CSLSetNameValue(t.creation, "BIGTIFF", "IF_SAFER");
    // Compression stays on the writing thread, which runs beside the
    // computation: compressing on several threads would store the strips in
    // an order that varies from run to run (the values would not change).
    t.creation = CSLSetNameValue(t.creation, "NUM_THREADS", "1");
  }
  if (t.format == "netCDF") {
    // The history would name the journal's temporary file and the time:
    // the same run would not write the same bytes twice.
    t.creation = CSLSetNameValue(t.creation, "WRITE_GDAL_HISTORY", "NO");
    t.creation = CSLSetNameValue(t.creation, "WRITE_GDAL_VERSION", "NO");
  }
  for (const std::string &kv : options.creation) {
    // The split is at the first equals sign, so a value may contain more of them: A=B=C sets A to
    // "B=C". An entry without a key is refused, and the list is freed before the throw.
    const auto eq = kv.find('=');
    if (eq == std::string::npos || eq == 0) {
      CSLDestroy(t.creation);
      throw UserError("creation option '" + kv + "' is not KEY=VALUE");
    }
    // Setting a name that is already present replaces it. The user's options come after the
    // defaults, so COMPRESS=LZW takes the place of DEFLATE.
    t.creation = CSLSetNameValue(t.creation, kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str());
  }
  return t;
}

// Several files have no single format to follow, so their results default to GeoTIFF.
std::string input_like_format(const std::vector<GDALDatasetH> &datasets) {
  return datasets.size() == 1 ? default_format(datasets.front()) : std::string("GTiff");
}

void RasterStack::check_output(const std::string &path, int bands, ValueKind kind,
                               const WriteOptions &options) const {
  (void)bands;
  RasterTarget t = resolve_target(path, kind, options, input_like_format(datasets_));
  CPLErrorReset();
  // Asks the driver about the options without creating a file. Errors are reset just before, so
  // that the message below belongs to this call.
  const int valid = GDALValidateCreationOptions(t.driver, t.creation);
  CSLDestroy(t.creation);
  if (valid == 0) {
    throw UserError(path + ": " + t.format +
                    " does not take these creation options: " + last_gdal_error());
  }
}

std::unique_ptr<OutputWriter> RasterStack::create_output(const std::string &path, int bands,
                                                         ValueKind kind,
                                                         const WriteOptions &options) const {
  RasterTarget target = resolve_target(path, kind, options, input_like_format(datasets_));
  GDALDriverH driver = target.driver;
  const GDALDataType type = target.type;
  char **co = target.creation;
  // The default GeoTIFF of Float64 values gets its strips from a writer that
  // compresses them on every core (geotiff_writer.hpp); GDAL lays it out.
  const bool strips_in_parallel =
      target.format == "GTiff" && type == GDT_Float64 && options.creation.empty();
  // The parallel writer handles only the default layout. Any creation option from the user could
  // change the compression or tiling, so it sends the output through GDAL's own writer instead.
  if (strips_in_parallel) {
    // Lets GDAL leave unwritten strips out of the file, so that closing it below stores the layout
    // alone.
    co = CSLSetNameValue(co, "SPARSE_OK", "TRUE");
    // Strips of about 8 kB, as GDAL lays them out, but of a height that
    // divides the blocks', so that every block fills whole strips.
    const std::int64_t row_bytes = cols() * bands * static_cast<std::int64_t>(sizeof(double));
    const std::int64_t block = options.block_rows;
    if (block > 0 && block < rows()) {
      // With 100 columns, 1 band and blocks of 256 rows, a row takes 800 bytes and 8192 / 800
      // gives 10. That is lowered to 8, the first height that divides 256. Rows longer than 8192
      // bytes give 0, which is raised to 1, and since 1 divides any block the loop ends.
      std::int64_t strip = std::clamp<std::int64_t>(8192 / row_bytes, 1, block);
      while (block % strip != 0) --strip;
      co = CSLSetNameValue(co, "BLOCKYSIZE", std::to_string(strip).c_str());
    }
  }
  CPLErrorReset();
  GDALDatasetH out = GDALCreate(driver, path.c_str(), static_cast<int>(cols()),
                                static_cast<int>(rows()), bands, type, co);
  CSLDestroy(co);
  if (out == nullptr) throw UserError(path + ": cannot create the output: " + last_gdal_error());
  // The writer owns the dataset from here on, so a throw further down closes it.
  auto writer = std::make_unique<RasterWriter>(path, out, bands, cols());

  bool ok = true;
  double transform[6];
  // The georeferencing comes from the first input. Each later setting is tried only while the
  // earlier ones succeeded, so the message at the end belongs to the first failure.
  GDALDatasetH like = datasets_.front();
  if (GDALGetGeoTransform(like, transform) == CE_None) {
    ok = ok && GDALSetGeoTransform(out, transform) == CE_None;
  }
  const char *wkt = GDALGetProjectionRef(like);
  if (wkt != nullptr && *wkt != '\0') ok = ok && GDALSetProjection(out, wkt) == CE_None;
  for (int b = 0; b < bands; ++b) {
    GDALRasterBandH h = GDALGetRasterBand(out, b + 1);
    const auto ub = static_cast<std::size_t>(b);
    std::string description;
    // With one output band for each period, the input's descriptions carry over. A band without
    // one falls back to the name in the options, and stays unnamed if there is none.
    if (bands == periods() && !bands_[ub].description.empty()) description = bands_[ub].description;
    else if (ub < options.band_names.size()) description = options.band_names[ub];
    if (!description.empty()) GDALSetDescription(h, description.c_str());
    // Without a chosen nodata the library's gap marker is declared, since that is the value gaps
    // are stored as.
    ok = ok && GDALSetRasterNoDataValue(h, options.nodata.value_or(ARDOLIN_GAP)) == CE_None;
    // Setting either one writes both, with 1 for a missing scale and 0 for a missing offset.
    if (options.scale || options.offset) {
      ok = ok && GDALSetRasterScale(h, options.scale.value_or(1.0)) == CE_None &&
           GDALSetRasterOffset(h, options.offset.value_or(0.0)) == CE_None;
    }
  }
  if (!ok) throw UserError(path + ": cannot describe the output: " + last_gdal_error());
  if (strips_in_parallel) {
    // The file has to be closed first, because the strip writer opens it again by its path.
    writer->finish();  // the layout, without strips
    if (auto strips = open_geotiff_strip_writer(path, rows(), cols(), bands, options.threads,
                                                options.block_rows)) {
      return strips;
    }
    // Reached when no strip writer was returned. The laid-out file is opened for update and filled
    // by GDAL, with the layout and descriptions already in place.
    out = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    if (out == nullptr) throw UserError(path + ": cannot reopen the output: " + last_gdal_error());
    writer = std::make_unique<RasterWriter>(path, out, bands, cols());
  }
  return writer;
}

}  // namespace

// Accepts the extension in all lower or all upper case. Another mix, such as .Csv, is handled as a
// raster name.
bool is_csv_path(const std::string &path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ext == ".csv" || ext == ".CSV";
}

void init_gdal() {
  static std::once_flag once;
  // GDAL's drivers and cache limit are global to the process, so they are set up once even if
  // several threads open stacks together.
  std::call_once(once, [] {
    GDALAllRegister();
    // The quiet handler stops GDAL from printing. Messages are still recorded for
    // CPLGetLastErrorMsg, from which the errors in this code are built.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // Blocks are read and written whole; a small cache keeps memory bounded.
    GDALSetCacheMax64(static_cast<GIntBig>(64) << 20);
  });
}

std::unique_ptr<Stack> open_stack(const std::vector<std::string> &paths,
                                  const ReadOptions &options) {
  if (paths.empty()) throw UserError("no input given");
  // A table on its own needs no GDAL, so it is opened before the library is initialised. With more
  // than one path, a CSV file is refused wherever it stands in the list.
  if (paths.size() == 1 && is_csv_path(paths.front())) return open_csv(paths.front(), options);
  for (const std::string &p : paths) {
    if (is_csv_path(p)) throw UserError(p + ": a CSV file cannot be part of a list of rasters");
  }
  init_gdal();
  return open_rasters(paths, options);
}

}  // namespace ardolin::cli
