// The command's CSV reader on arbitrary bytes and options: it either returns
// a consistent table or throws its CsvError with a line and a column (never
// any other exception, never a crash); every value is finite or the NaN of a
// missing field; and a table written back with quote_csv_field and "%.17g"
// reads back as the same table, bit for bit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "csv.hpp"
#include "harness.hpp"

using namespace fuzzing;
using ardolin::cli::CsvError;
using ardolin::cli::CsvOptions;
using ardolin::cli::CsvTable;
using ardolin::cli::Presence;

namespace {

Presence presence(std::uint8_t b) {
  switch (b % 3) {
    case 0:
      return Presence::automatic;
    case 1:
      return Presence::yes;
    default:
      return Presence::no;
  }
}

void check_consistent(const CsvTable &t, const CsvOptions &o) {
  check(t.values.size() == t.rows * t.columns, "csv: rows x columns values");
  check(t.has_id ? t.ids.size() == t.rows : t.ids.empty(), "csv: one id per row");
  if (t.has_header) {
    check(t.header.size() == t.columns + (t.has_id ? 1 : 0), "csv: header as wide as the rows");
  } else {
    check(t.header.empty(), "csv: no header fields without a header");
  }
  if (t.rows > 0 || t.has_header) {
    check(o.header == Presence::automatic || t.has_header == (o.header == Presence::yes),
          "csv: header option obeyed");
  }
  if (t.rows > 0) {
    check(o.id_column == Presence::automatic || t.has_id == (o.id_column == Presence::yes),
          "csv: id option obeyed");
  }
  for (std::size_t i = 0; i < t.values.size(); ++i) {
    check(std::isfinite(t.values[i]) || std::isnan(t.values[i]), "csv: values finite or missing",
          i);
  }
}

bool writable(std::string_view field) {
  // Line breaks cannot be read back (records are split at line breaks
  // before quotes are looked at); zero bytes are refused on reading.
  return field.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Writes the table back, or returns false when it holds something that a
// CSV text of this reader cannot carry.
bool write_back(const CsvTable &t, char delimiter, std::string &text) {
  // A blank line first keeps a byte order mark in the first field intact.
  text = "\n";
  const auto line = [&](const std::string &l) {
    if (blank(l)) return false;  // blank lines are skipped on reading
    text += l;
    text += '\n';
    return true;
  };
  if (t.has_header) {
    std::string l;
    for (std::size_t k = 0; k < t.header.size(); ++k) {
      if (!writable(t.header[k])) return false;
      if (k > 0) l += delimiter;
      l += ardolin::cli::quote_csv_field(t.header[k], delimiter);
    }
    if (!line(l)) return false;
  }
  for (std::size_t r = 0; r < t.rows; ++r) {
    std::string l;
    if (t.has_id) {
      if (!writable(t.ids[r])) return false;
      l += ardolin::cli::quote_csv_field(t.ids[r], delimiter);
    }
    for (std::size_t c = 0; c < t.columns; ++c) {
      if (t.has_id || c > 0) l += delimiter;
      const double v = t.values[r * t.columns + c];
      char buf[40];
      if (std::isnan(v)) {
        l += "NA";
      } else {
        std::snprintf(buf, sizeof buf, "%.17g", v);
        l += buf;
      }
    }
    if (!line(l)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  static constexpr char kDelimiters[] = {',', ';', '\t', '|', ' '};
  CsvOptions options;
  options.header = presence(data[0]);
  options.id_column = presence(data[1]);
  options.delimiter = data[2] < 250 ? kDelimiters[data[2] % std::size(kDelimiters)]
                                    : static_cast<char>(data[2] * 7);
  const std::string_view text(reinterpret_cast<const char *>(data + 3), size - 3);

  CsvTable table;
  try {
    table = ardolin::cli::parse_csv(text, options);
  } catch (const CsvError &e) {
    check(e.line() >= 1 && e.column() >= 1 && e.what()[0] != '\0',
          "csv: errors name line and column");
    return 0;
  } catch (const std::invalid_argument &) {
    check(options.delimiter == '"' || options.delimiter == '\n' || options.delimiter == '\r',
          "csv: only an impossible delimiter is an invalid argument");
    return 0;
  }
  check_consistent(table, options);

  // Whitespace delimiters mix with the trimming of spaces around fields.
  if (options.delimiter == ' ' || options.delimiter == '\t' || table.rows == 0) {
    return 0;
  }
  std::string again;
  if (!write_back(table, options.delimiter, again)) {
    return 0;
  }
  CsvOptions exact = options;
  exact.header = table.has_header ? Presence::yes : Presence::no;
  exact.id_column = table.has_id ? Presence::yes : Presence::no;
  CsvTable back;
  try {
    back = ardolin::cli::parse_csv(again, exact);
  } catch (const CsvError &e) {
    std::fprintf(stderr, "%s\n", e.what());
    fail("csv: a table written back cannot be read");
  }
  check(back.rows == table.rows && back.columns == table.columns, "csv: written back, same shape");
  check(back.header == table.header && back.ids == table.ids,
        "csv: written back, same header and ids");
  check_matches(back.values, table.values, "csv: written back, same values");
  return 0;
}
