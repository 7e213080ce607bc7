#include "csv.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace ardolin::cli {

CsvError::CsvError(std::size_t line, std::size_t column, const std::string &what)
    : std::runtime_error("line " + std::to_string(line) + ", column " +
                         std::to_string(column) + ": " + what),
      line_(line),
      column_(column) {}

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

struct Record {
  std::size_t line = 0;
  std::vector<std::string> fields;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_missing(std::string_view field) {
  const std::string_view t = trim(field);
  return t.empty() || equals_ignoring_case(t, "nan") || equals_ignoring_case(t, "na");
}

// A finite decimal number, the whole field (spaces around it allowed).
bool parse_number(std::string_view field, double &value) {
  std::string_view t = trim(field);
  if (t.size() > 1 && t.front() == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  if (t.empty()) return false;
  const char *const end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool is_number(std::string_view field) {
  double ignored = 0.0;
  return parse_number(field, ignored);
}

// Space or tab that is not the delimiter: padding around a field.
bool is_padding(char c, char delimiter) {
  return (c == ' ' || c == '\t') && c != delimiter;
}

// Splits one record (without its final line break; quoted fields may hold
// line breaks) into fields.
std::vector<std::string> split_line(std::string_view line, std::size_t line_no,
                                    char delimiter) {
  std::vector<std::string> fields;
  std::string field;
  std::size_t i = 0;
  while (true) {
    field.clear();
    const std::size_t column = fields.size() + 1;
    // Spaces before an opening quote are ignored.
    std::size_t j = i;
    while (j < line.size() && is_padding(line[j], delimiter)) ++j;
    if (j < line.size() && line[j] == '"') {
      i = j + 1;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        field.push_back(line[i++]);
      }
      if (!closed) throw CsvError(line_no, column, "unterminated quoted field");
      while (i < line.size() && is_padding(line[i], delimiter)) ++i;
      if (i < line.size() && line[i] != delimiter) {
        throw CsvError(line_no, column, "text after the closing quote");
      }
    } else {
      while (i < line.size() && line[i] != delimiter) {
        if (line[i] == '"') throw CsvError(line_no, column, "quote inside an unquoted field");
        field.push_back(line[i++]);
      }
    }
    fields.push_back(field);
    if (i >= line.size()) break;
    ++i;  // the delimiter
  }
  return fields;
}

// The end of the record that starts at pos: the first line break outside a
// quoted field (or the end of the text). Counts the line breaks inside
// quotes into line_no.
std::size_t record_end(std::string_view text, std::size_t pos, char delimiter,
                       std::size_t &line_no) {
  bool quoted = false;
  bool field_start = true;
  for (std::size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          ++i;
        } else {
          quoted = false;
        }
      } else if (c == '\n') {
        ++line_no;
      }
      continue;
    }
    if (c == '\n') return i;
    if (c == delimiter) {
      field_start = true;
    } else if (c == '"' && field_start) {
      quoted = true;
      field_start = false;
    } else if (!is_padding(c, delimiter)) {
      field_start = false;
    }
  }
  return text.size();  // an unterminated quote runs to the end of the text
}

// A line of nothing but padding; a line of delimiters is a record of
// missing values.
bool is_blank(std::string_view line, char delimiter) {
  for (const char c : line) {
    if (!is_padding(c, delimiter)) return false;
  }
  return true;
}

std::vector<Record> split_records(std::string_view text, char delimiter) {
  std::vector<Record> records;
  std::size_t line_no = 0;
  std::size_t pos = 0;
  // A UTF-8 byte order mark at the start is not part of the first field.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    ++line_no;
    const std::size_t first_line = line_no;
    const std::size_t end = record_end(text, pos, delimiter, line_no);
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_blank(line, delimiter)) continue;
    if (line.find('\0') != std::string_view::npos) {
      throw CsvError(first_line, 1, "the line holds a zero byte: not a text file");
    }
    records.push_back({first_line, split_line(line, first_line, delimiter)});
  }
  return records;
}

}  // namespace

CsvTable parse_csv(std::string_view text, const CsvOptions &options) {
  if (options.delimiter == '"' || options.delimiter == '\n' || options.delimiter == '\r') {
    throw std::invalid_argument("the CSV delimiter cannot be a quote or a line break");
  }
  const std::vector<Record> records = split_records(text, options.delimiter);
  CsvTable table;
  if (records.empty()) return table;

  std::size_t first_data = 0;
  const Record &first = records.front();
  switch (options.header) {
    case Presence::yes: table.has_header = true; break;
    case Presence::no: table.has_header = false; break;
    case Presence::automatic: {
      // A header holds names only: one number makes the line data (a header
      // of numeric period names needs Presence::yes).
      bool any_text = false;
      bool any_number = false;
      for (const std::string &f : first.fields) {
        if (is_number(f)) any_number = true;
        else if (!is_missing(f)) any_text = true;
      }
      table.has_header = any_text && !any_number;
      break;
    }
  }
  if (table.has_header) {
    table.header = first.fields;
    first_data = 1;
  }

  switch (options.id_column) {
    case Presence::yes: table.has_id = true; break;
    case Presence::no: table.has_id = false; break;
    case Presence::automatic:
      if (first_data < records.size()) {
        const std::string &f = records[first_data].fields.front();
        table.has_id = !is_missing(f) && !is_number(f);
      }
      break;
  }

  const std::size_t width = first.fields.size();
  const std::size_t skip = table.has_id ? 1 : 0;
  if (width < skip) throw CsvError(first.line, 1, "no id column");
  table.columns = width - skip;
  table.rows = records.size() - first_data;
  table.values.reserve(table.rows * table.columns);
  if (table.has_id) table.ids.reserve(table.rows);

  for (std::size_t r = first_data; r < records.size(); ++r) {
    const Record &rec = records[r];
    if (rec.fields.size() != width) {
      throw CsvError(rec.line, std::min(rec.fields.size(), width) + 1,
                     "expected " + std::to_string(width) + " fields, found " +
                         std::to_string(rec.fields.size()));
    }
    if (table.has_id) table.ids.push_back(rec.fields.front());
    for (std::size_t k = skip; k < width; ++k) {
      const std::string &f = rec.fields[k];
      double v = kMissing;
      if (!is_missing(f) && !parse_number(f, v)) {
        throw CsvError(rec.line, k + 1, "'" + std::string(trim(f)) + "' is not a number");
      }
      table.values.push_back(v);
    }
  }
  return table;
}

std::string quote_csv_field(std::string_view field, char delimiter) {
  const bool needs_quotes =
      field.find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string_view::npos;
  if (!needs_quotes) return std::string(field);
  std::string out = "\"";
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace ardolin::cli
