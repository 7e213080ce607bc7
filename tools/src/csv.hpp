// CSV tables of series: one series per row, an optional header line and an
// optional id column that is carried through to the output unchanged.
//
// The reader works on a whole text held in memory and keeps no state between
// calls, so it can be driven from a file, a test or a fuzzer alike.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ardolin::cli {

// Whether the text has a header line / an id column. Auto decides from the
// text: the first line is a header when it holds text and no number; the
// first column is an id column when the first field of the
// first data line is not a number.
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
  std::size_t columns = 0;          // values per row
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

// Parses a whole CSV text. Fields may be quoted ("..." with "" for a quote);
// lines end in LF or CRLF; blank lines are skipped. A value field that is
// empty, "nan" or "NA" (any case) is missing and stored as NaN; any other
// value field must be a finite decimal number. Every data line must have as
// many fields as the first. Throws CsvError naming line and column.
CsvTable parse_csv(std::string_view text, const CsvOptions &options = {});

// Writes one CSV field, quoting it when it holds the delimiter, a quote or a
// line break.
std::string quote_csv_field(std::string_view field, char delimiter = ',');

}  // namespace ardolin::cli
