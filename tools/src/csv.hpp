// CSV tables of series: one series per row, an optional header line and an
// optional id column that is carried through to the output unchanged.
//
// The reader takes its bytes in pieces from any source (a file read in
// blocks of rows, a text in memory, a fuzzer), holding one record at a time,
// so that memory does not grow with the table's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ardolin::cli {

// Whether the text has a header line / an id column. Auto decides from the
// text: the first line is a header when its first field is not a number
// (nor a missing value), or when it holds text and no number; the first
// column is an id column when the first field of the first data line is
// not a number.
enum class Presence { automatic, yes, no };

struct CsvOptions {
  Presence header = Presence::automatic;
  Presence id_column = Presence::automatic;
  char delimiter = ',';
};

struct CsvTable {
  bool has_header = false;
  bool has_id = false;
  std::vector<std::string> header;  // all header fields, id field included
  std::vector<std::string> ids;     // one per row when has_id
  std::size_t rows = 0;
  std::size_t columns = 0;  // values per row
  // rows x columns values, row after row; missing values are NaN.
  std::vector<double> values;
};

// A problem in the text, with the 1-based line and column where it is.
class CsvError : public std::runtime_error {
 public:
  CsvError(std::size_t line, std::size_t column, const std::string &what);
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }

 private:
  std::size_t line_;
  std::size_t column_;
};

// One record: its fields and the line it starts on (1-based).
struct CsvRecord {
  std::size_t line = 0;
  std::vector<std::string> fields;
};

// Reads records one at a time from a source of bytes. Fields may be quoted
// ("..." with "" for a quote, line breaks allowed inside); records end in
// LF, CRLF or a CR alone; blank lines are skipped; a UTF-8 byte order mark
// at the start is dropped.
class CsvReader {
 public:
  // Fills up to size bytes of buffer and returns how many; 0 at the end.
  using Source = std::function<std::size_t(char *buffer, std::size_t size)>;
  // offset and line: where the source starts (a reader resumed at a record
  // boundary that an earlier reader reported).
  CsvReader(Source source, char delimiter, std::uint64_t offset = 0, std::size_t line = 0);
  // The next record; false at the end. Throws CsvError.
  bool next(CsvRecord &record);
  // Byte offset where the record last returned by next() began (blank lines
  // before it included), and the line count before it.
  std::uint64_t record_offset() const { return record_offset_; }
  // Byte offset after the last record returned, and lines read so far.
  std::uint64_t offset() const { return offset_; }
  std::size_t line() const { return line_; }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  // Reads the next chunk when the buffer is used up; false at the end.
  bool refill();
  int get();
  int peek();
  Source source_;
  char delimiter_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t record_offset_ = 0;
  std::size_t line_ = 0;
  bool at_start_ = true;
  std::string text_;
};

// The shape of a table, decided from its first record and the one after
// it (null when there is none).
struct CsvLayout {
  bool has_header = false;
  bool has_id = false;
  std::vector<std::string> header;
  std::size_t width = 0;    // fields a record
  std::size_t columns = 0;  // values a record
};
CsvLayout csv_layout(const CsvRecord &first, const CsvRecord *second, const CsvOptions &options);

// The values of a data record (layout.columns of them, NaN for missing
// ones) into values, and its id into *id when the table has ids. Throws
// CsvError for a record of another width or a field that is not a number
// (shown cut to its first 40 bytes when it is longer).
void csv_values(const CsvRecord &record, const CsvLayout &layout, double *values, std::string *id);

// Parses a whole CSV text. Fields may be quoted ("..." with "" for a quote);
// lines end in LF, CRLF or CR; blank lines are skipped. A value field that is
// empty, "nan" or "NA" (any case) is missing and stored as NaN; any other
// value field must be a finite decimal number. Every data line must have as
// many fields as the first. Throws CsvError naming line and column.
CsvTable parse_csv(std::string_view text, const CsvOptions &options = {});

// Writes one CSV field, quoting it when it holds the delimiter, a quote or a
// line break.
std::string quote_csv_field(std::string_view field, char delimiter = ',');

// True when the path names a CSV file (by its extension).
bool is_csv_path(const std::string &path);

}  // namespace ardolin::cli
