/*
 * Presents a CSV table as a Stack one column wide, with a series in each row, and writes results
 * back as CSV. CsvStack scans the whole file when it is opened, which settles the layout, the
 * shape and the checkpoints; later reads seek to a known row nearby, parse on from there and
 * convert the stored values. CsvWriter takes layout and ids from the stack that created it, so
 * that stack must outlive it. One mutex guards the file and its resume position, another the ids
 * kept between reading and writing, and the two are not held together.
 */
#include "csv_stack.hpp"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "ardolin/ardolin.h"
#include "files.hpp"

namespace ardolin::cli {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A CSV table read in blocks of rows: the file is checked whole once when
// it is opened (every record, so that a bad field is reported before
// anything is computed), keeping only where every kCheckpoint-th row
// starts; a block is read again from the file when it is wanted.
class CsvStack final : public Stack {
 public:
  // Also the natural block size, so blocks of that size start right on a checkpoint and skip no
  // rows.
  static constexpr std::int64_t kCheckpoint = 4096;

  // The shape given to Stack is provisional until scan() calls set_shape. Raw reading also turns
  // on nan_missing_, so missing values then stay NaN instead of becoming ARDOLIN_GAP.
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
      // CsvError knows only line and column; the file name is added here.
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
  std::int64_t natural_block_rows() const override { return kCheckpoint; }
  std::vector<std::string> files() const override { return {name()}; }
  std::vector<std::pair<double, double>> scales() const override {
    return std::vector<std::pair<double, double>>(static_cast<std::size_t>(periods()),
                                                  {scale_, offset_});
  }

  void read(RowRange range, std::vector<double> &out) const override {
    const auto n = static_cast<std::size_t>(periods());
    out.resize(static_cast<std::size_t>(range.count) * n);
    std::vector<std::string> ids;
    // Fills out with stored values, NaN where missing; they are converted afterwards, when the
    // file lock has been released.
    read_rows(range, out.data(), layout_.has_id ? &ids : nullptr);
    for (double &v : out) v = convert(v);
    if (layout_.has_id) {
      // Kept for the writer of the same rows; a few blocks are in flight at
      // most (a table read for its quality words is never written).
      const std::lock_guard<std::mutex> lock(mutex_);
      // The map is ordered by first row, so the entry dropped is the one with the lowest row, not
      // the oldest. Losing an entry costs only time, since ids() reads the file again.
      ids_[range.first] = std::move(ids);
      if (ids_.size() > 4) ids_.erase(ids_.begin());
    }
  }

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
      // The count has to match as well, because a read of one row, as in read_pixel, replaces the
      // entry of a block starting at the same row. A match is moved out, so asking twice for a
      // range reads the file the second time.
      if (it != ids_.end() && static_cast<std::int64_t>(it->second.size()) == range.count) {
        std::vector<std::string> found = std::move(it->second);
        ids_.erase(it);
        return found;
      }
    }
    // Needed only because read_rows parses values along with ids; the values are discarded.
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
  // Where a CsvReader can start again: the byte offset of a record, and the count of lines before
  // it so that messages keep the file's line numbers.
  struct Checkpoint {
    std::uint64_t offset = 0;
    std::size_t line = 0;
  };

  double convert(double stored) const {
    // Missing values are settled before scaling, so the gap value is never scaled. With a scale of
    // 0.5 and an offset of 1, a stored 10 becomes 6.
    if (std::isnan(stored)) return nan_missing_ ? kNaN : ARDOLIN_GAP;
    return raw_ ? stored : stored * scale_ + offset_;
  }

  CsvReader reader_at(const Checkpoint &at) const {
    // A reader fetches whole chunks, so the file position runs ahead of the records it has
    // returned. Each new reader must therefore seek to its own start.
    if (std::fseek(file_, static_cast<long>(at.offset), SEEK_SET) != 0) {
      throw UserError(name() + ": cannot read the file");
    }
    return CsvReader(
        [this](char *buffer, std::size_t size) {
          const std::size_t got = std::fread(buffer, 1, size, file_);
          // fread returns 0 both at the end and on failure; without this test a failed read would
          // pass for the end of the table.
          if (got == 0 && std::ferror(file_) != 0)
            throw UserError(name() + ": cannot read the file");
          return got;
        },
        csv_.delimiter, at.offset, at.line);
  }

  void scan() {
    CsvReader reader = reader_at({});
    CsvRecord first;
    if (!reader.next(first)) throw UserError(name() + ": no series in the file");
    // Must be taken before the next call to next(), which moves record_offset(). One is subtracted
    // because next() raises the line count before it numbers a record.
    const Checkpoint first_at{reader.record_offset(), first.line - 1};
    CsvRecord record;
    const bool has_second = reader.next(record);
    const Checkpoint second_at{reader.record_offset(), record.line - 1};
    layout_ = csv_layout(first, has_second ? &record : nullptr, csv_);
    if (layout_.columns == 0) throw UserError(name() + ": the rows hold no values");
    // Guards the cast to int in the set_shape call below.
    if (layout_.columns > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      throw UserError(name() + ": too many columns");
    }
    std::vector<double> values(layout_.columns);
    std::int64_t rows = 0;
    const auto add = [&](const CsvRecord &r, const Checkpoint &at) {
      // rows counts data rows without the header, so entry k is the start of row k * 4096;
      // read_rows uses that as its index.
      if (rows % kCheckpoint == 0) checkpoints_.push_back(at);
      // Run for its checks alone: the values are overwritten by the next row.
      csv_values(r, layout_, values.data(), nullptr);
      ++rows;
    };
    if (!layout_.has_header) add(first, first_at);
    if (has_second) {
      add(record, second_at);
      while (reader.next(record)) add(record, {reader.record_offset(), record.line - 1});
    }
    if (rows == 0) throw UserError(name() + ": no series in the file");
    set_shape(rows, 1, static_cast<int>(layout_.columns));
  }

  // Rows of stored values (NaN for missing ones), and their ids.
  void read_rows(RowRange range, double *values, std::vector<std::string> *ids) const {
    // Held for the whole read, because all readers share one file position as well as next_row_
    // and next_at_.
    const std::lock_guard<std::mutex> lock(file_mutex_);
    const auto checkpoint = static_cast<std::size_t>(range.first / kCheckpoint);
    std::int64_t row = static_cast<std::int64_t>(checkpoint) * kCheckpoint;
    Checkpoint at = checkpoints_[checkpoint];
    // Continues from the end of the last read when that is nearer than the checkpoint. For
    // range.first 5000 the checkpoint is row 4096; if the last read ended before row 4500, 500
    // rows are skipped instead of 904.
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
      // scan() accepted every record with the same layout, so an error at this point means that
      // the content is no longer the same.
      throw UserError(name() + ": " + e.what() + " (the file changed while it was read)");
    }
    // Reached only when all rows were read; after an exception the earlier pair stays in place and
    // still matches.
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
  mutable std::mutex file_mutex_;
  mutable std::int64_t next_row_ = 0;
  mutable Checkpoint next_at_;
  mutable std::mutex mutex_;
  mutable std::map<std::int64_t, std::vector<std::string>> ids_;
};

// Writes CSV rows as blocks arrive, through a buffered stream.
class CsvWriter final : public OutputWriter {
 public:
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
      const std::size_t skip = layout.has_id ? 1 : 0;
      if (layout.has_id) line += quote_csv_field(layout.header.front());
      for (std::size_t b = 0; b < bands_; ++b) {
        if (b > 0 || layout.has_id) line += ',';
        // The input's names fit only when there are as many bands as value columns. Otherwise the
        // given band names are used, and b1, b2 and so on where they run out.
        if (bands_ == layout.columns) line += quote_csv_field(layout.header[b + skip]);
        else if (b < options.band_names.size()) line += options.band_names[b];
        else line += std::string("b").append(std::to_string(b + 1));
      }
      line += '\n';
      put(line);
    }
  }
  ~CsvWriter() override {
    // Closes a file that finish() did not close, without reporting errors, so a caller has to call
    // finish() to learn whether the output was written.
    if (file_ != nullptr) std::fclose(file_);
  }
  CsvWriter(const CsvWriter &) = delete;
  CsvWriter &operator=(const CsvWriter &) = delete;

  void write(RowRange range, const std::vector<double> &values) override {
    std::string text;
    char number[40];
    const bool has_id = table_.layout().has_id;
    // Normally takes over the ids that the read of this same range left in the stack.
    const std::vector<std::string> ids = has_id ? table_.ids(range) : std::vector<std::string>();
    if (rows_ != nullptr) {
      for (std::int64_t r = 0; r < range.count; ++r) {
        const std::string id = has_id ? ids[static_cast<std::size_t>(r)] : std::string();
        // A row without an id is named by its number counted from 1, so row 0 of the table becomes
        // "1".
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
        if (!first) text += ',';
        first = false;
        const double v = values[static_cast<std::size_t>(r) * bands_ + b];
        // An exact comparison works because the gap is a marker value, not a computed one. The
        // reader takes both an empty field and "nan" as missing.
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
    // Flushing moves the stream's buffer to the system and fsync moves it on to the device, so
    // they must run in this order and before the close.
    if (std::fflush(file_) != 0 || ::fsync(::fileno(file_)) != 0) {
      throw UserError(path_ + ": cannot write the output: " + std::strerror(errno));
    }
    const int rc = std::fclose(file_);
    // Cleared before rc is tested, since the destructor also runs after a throw and must not close
    // the stream twice.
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
  if (!is_csv_path(path)) {
    throw UserError(path + ": a CSV table is written as a CSV table: name the output .csv");
  }
  // Raster options are refused rather than ignored, so that nobody takes them to have had an
  // effect on the table.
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

}  // namespace

std::unique_ptr<Stack> open_csv(const std::string &path, const ReadOptions &options) {
  // The stack returned has already been scanned whole, so a malformed table fails here and not
  // during a later read.
  require_readable_file(path);
  return std::make_unique<CsvStack>(path, options);
}

}  // namespace ardolin::cli
