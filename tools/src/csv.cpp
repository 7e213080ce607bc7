/*
 * Turns CSV text into rows of numbers and ids in stages. CsvReader pulls bytes from a callback
 * through one buffer, finds where a record ends and passes its text to split_line, which cuts it
 * into fields. csv_layout looks at the first one or two records to settle the header, the id
 * column and the width, and csv_values converts later records against that layout, so the layout
 * has to come first and stay the same for the whole table. parse_csv runs these stages over a text
 * in memory. Problems in the text are raised as CsvError.
 */
#include "csv.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>
#include <system_error>
#include <utility>

namespace ardolin::cli {

CsvError::CsvError(std::size_t line, std::size_t column, const std::string &what)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) +
                         ": " + what),
      line_(line),
      column_(column) {}

namespace {

// Stands for a missing field. parse_number refuses NaN, so a NaN among the values can only mean
// missing.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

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

// A field of spaces counts as missing, and so does a quoted "NA", because split_line has already
// taken the quotes off.
bool is_missing(std::string_view field) {
  const std::string_view t = trim(field);
  return t.empty() || equals_ignoring_case(t, "nan") || equals_ignoring_case(t, "na");
}

// A finite decimal number, the whole field (spaces around it allowed).
bool parse_number(std::string_view field, double &value) {
  std::string_view t = trim(field);
  // from_chars takes a minus sign but no plus, so one plus is dropped by hand: +5 gives 5. Before
  // a second sign it stays, so that +-5 is refused rather than read as -5.
  if (t.size() > 1 && t.front() == '+' && t[1] != '-' && t[1] != '+') t.remove_prefix(1);
  if (t.empty()) return false;
  const char *const end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value);
  // Each test refuses something else: ec a text without a number or one out of range such as
  // 1e400, ptr trailing characters as in 12abc, isfinite the words inf and nan, which from_chars
  // accepts.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool is_number(std::string_view field) {
  double ignored = 0.0;
  return parse_number(field, ignored);
}

// Space or tab that is not the delimiter: padding around a field.
bool is_padding(char c, char delimiter) { return (c == ' ' || c == '\t') && c != delimiter; }

// Splits one record (without its final line break; quoted fields may hold
// line breaks) into fields.
std::vector<std::string> split_line(std::string_view line, std::size_t line_no, char delimiter) {
  std::vector<std::string> fields;
  std::string field;
  std::size_t i = 0;
  while (true) {
    field.clear();
    const std::size_t column = fields.size() + 1;
    // Spaces before an opening quote are ignored.
    std::size_t j = i;
    while (j < line.size() && is_padding(line[j], delimiter)) ++j;
    // Padding around a quoted field is dropped. An unquoted field is copied from i, not j, and so
    // keeps its spaces: numbers are trimmed later, ids are not.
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
      // CsvReader::next carries an open quote across line breaks, so this is reached when the
      // input ended inside the quotes.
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
    // Testing for the end before stepping over the delimiter makes "1,2," three fields, the last
    // one empty. At least one field always results, which csv_layout relies on when it calls
    // front().
    if (i >= line.size()) break;
    ++i;  // the delimiter
  }
  return fields;
}

// A line of nothing but padding; a line of delimiters is a record of
// missing values.
bool is_blank(std::string_view line, char delimiter) {
  for (const char c : line) {
    if (!is_padding(c, delimiter)) return false;
  }
  return true;
}

// A field for a message: long fields are cut, so that one bad field of a
// megabyte does not fill the screen.
std::string shown(std::string_view field) {
  constexpr std::size_t kShown = 40;
  if (field.size() <= kShown) return "'" + std::string(field) + "'";
  return "'" + std::string(field.substr(0, kShown)) + "...' (" + std::to_string(field.size()) +
         " bytes)";
}

}  // namespace

// offset and line only set the counters; the source itself must already stand at that byte. A byte
// order mark is looked for only when offset is 0.
CsvReader::CsvReader(Source source, char delimiter, std::uint64_t offset, std::size_t line)
    : source_(std::move(source)),
      delimiter_(delimiter),
      offset_(offset),
      line_(line),
      at_start_(offset == 0) {
  if (delimiter == '"' || delimiter == '\n' || delimiter == '\r') {
    throw std::invalid_argument("the CSV delimiter cannot be a quote or a line break");
  }
}

// The buffer is cut to the count received, so a source may deliver less than a full chunk; a count
// of 0 means the end.
bool CsvReader::refill() {
  if (pos_ < buffer_.size()) return true;
  buffer_.resize(kChunk);
  const std::size_t got = source_(buffer_.data(), buffer_.size());
  buffer_.resize(got);
  pos_ = 0;
  return got != 0;
}

// Bytes come back as 0 to 255, which keeps -1 free for the end. offset_ counts bytes handed out
// here, not bytes fetched into the buffer, so offset() is a place where reading can resume.
int CsvReader::get() {
  if (!refill()) return -1;
  ++offset_;
  return static_cast<unsigned char>(buffer_[pos_++]);
}

int CsvReader::peek() {
  if (!refill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool CsvReader::next(CsvRecord &record) {
  while (true) {
    // Taken before a byte order mark is consumed, so a reader restarted at offset 0 meets the mark
    // and drops it again.
    record_offset_ = offset_;
    if (at_start_) {
      // A UTF-8 byte order mark at the start is not part of the first field.
      at_start_ = false;
      if (peek() == 0xEF) {
        std::string bom;
        while (bom.size() < 3 && peek() >= 0 &&
               static_cast<char>(peek()) == "\xEF\xBB\xBF"[bom.size()]) {
          bom.push_back(static_cast<char>(get()));
        }
        // An incomplete mark is ordinary text, so the bytes already taken become the start of the
        // record.
        if (bom.size() < 3) text_ = bom;
      }
    }
    if (peek() < 0 && text_.empty()) return false;
    ++line_;
    record.line = line_;
    // The record runs to the first line break outside a quoted field: LF,
    // CRLF, or a CR alone (the old Macintosh line end).
    bool quoted = false;
    // Follows the same rule as split_line: a quote opens a field only when nothing but padding
    // comes before it. If the two disagreed, a record could be cut at a line break that belongs to
    // a field.
    bool field_start = true;
    try {
      for (int c = get(); c >= 0; c = get()) {
        const char ch = static_cast<char>(c);
        if (quoted) {
          if (ch == '"') {
            if (peek() == '"') {
              text_.push_back(ch);
              text_.push_back(static_cast<char>(get()));
              continue;
            }
            quoted = false;
          } else if (ch == '\n' || (ch == '\r' && peek() != '\n')) {
            ++line_;
          }
          text_.push_back(ch);
          continue;
        }
        if (ch == '\n') break;
        if (ch == '\r') {
          if (peek() == '\n') get();
          break;
        }
        if (ch == delimiter_) {
          field_start = true;
        } else if (ch == '"' && field_start) {
          quoted = true;
          field_start = false;
        } else if (!is_padding(ch, delimiter_)) {
          field_start = false;
        }
        text_.push_back(ch);
      }
    } catch (const std::bad_alloc &) {
      // The large buffer is released first, because building the message needs memory too.
      const std::size_t size = text_.size();
      text_.clear();
      text_.shrink_to_fit();
      throw CsvError(
          record.line, 1,
          "a record of more than " + std::to_string(size) + " bytes: not enough memory to hold it");
    }
    if (is_blank(text_, delimiter_)) {
      text_.clear();
      continue;
    }
    if (text_.find('\0') != std::string::npos) {
      text_.clear();
      throw CsvError(record.line, 1, "the line holds a zero byte: not a text file");
    }
    record.fields = split_line(text_, record.line, delimiter_);
    text_.clear();
    return true;
  }
}

CsvLayout csv_layout(const CsvRecord &first, const CsvRecord *second, const CsvOptions &options) {
  CsvLayout layout;
  switch (options.header) {
    case Presence::yes:
      layout.has_header = true;
      break;
    case Presence::no:
      layout.has_header = false;
      break;
    case Presence::automatic: {
      // A header starts with a name (its period names may be numbers, as
      // dates are: pixel,010101,010117), or holds names only (,a,b). A line
      // of data starts with a number or a missing value; a table of ids
      // without a header needs Presence::no.
      bool any_text = false;
      bool any_number = false;
      for (const std::string &f : first.fields) {
        // Missing fields count for neither side. For 1,2,x both flags are set and the first field
        // is a number, so the line is taken as data.
        if (is_number(f)) any_number = true;
        else if (!is_missing(f)) any_text = true;
      }
      const std::string &lead = first.fields.front();
      layout.has_header = (!is_number(lead) && !is_missing(lead)) || (any_text && !any_number);
      break;
    }
  }
  if (layout.has_header) layout.header = first.fields;
  // Ids are judged on a line of data, not on the header. With a header and nothing after it this
  // is null, and the automatic choice leaves has_id false.
  const CsvRecord *first_data = layout.has_header ? second : &first;
  switch (options.id_column) {
    case Presence::yes:
      layout.has_id = true;
      break;
    case Presence::no:
      layout.has_id = false;
      break;
    case Presence::automatic:
      if (first_data != nullptr) {
        const std::string &f = first_data->fields.front();
        layout.has_id = !is_missing(f) && !is_number(f);
      }
      break;
  }
  layout.width = first.fields.size();
  const std::size_t skip = layout.has_id ? 1 : 0;
  if (layout.width < skip) throw CsvError(first.line, 1, "no id column");
  layout.columns = layout.width - skip;
  return layout;
}

void csv_values(const CsvRecord &record, const CsvLayout &layout, double *values, std::string *id) {
  if (record.fields.size() != layout.width) {
    // Points at the first absent or first surplus field: with a width of 5, a record of 3 fields
    // reports column 4 and one of 7 reports column 6.
    throw CsvError(record.line, std::min(record.fields.size(), layout.width) + 1,
                   "expected " + std::to_string(layout.width) + " fields, found " +
                       std::to_string(record.fields.size()));
  }
  const std::size_t skip = layout.has_id ? 1 : 0;
  if (layout.has_id && id != nullptr) *id = record.fields.front();
  for (std::size_t k = skip; k < layout.width; ++k) {
    const std::string &f = record.fields[k];
    double v = kMissing;
    if (!is_missing(f) && !parse_number(f, v)) {
      throw CsvError(record.line, k + 1, shown(trim(f)) + " is not a number");
    }
    values[k - skip] = v;
  }
}

CsvTable parse_csv(std::string_view text, const CsvOptions &options) {
  std::size_t at = 0;
  CsvReader reader(
      [&](char *buffer, std::size_t size) {
        const std::size_t n = std::min(size, text.size() - at);
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return n;
      },
      options.delimiter);
  CsvTable table;
  CsvRecord first;
  if (!reader.next(first)) return table;
  CsvRecord record;
  // Read ahead because csv_layout may need it; the loop below starts with this record instead of
  // reading it again.
  const bool has_second = reader.next(record);
  const CsvLayout layout = csv_layout(first, has_second ? &record : nullptr, options);
  table.has_header = layout.has_header;
  table.has_id = layout.has_id;
  table.header = layout.header;
  table.columns = layout.columns;
  const auto add = [&](const CsvRecord &r) {
    table.values.resize(table.values.size() + table.columns);
    std::string id;
    csv_values(r, layout, table.values.data() + table.values.size() - table.columns, &id);
    if (table.has_id) table.ids.push_back(std::move(id));
    ++table.rows;
  };
  if (!layout.has_header) add(first);
  for (bool more = has_second; more; more = reader.next(record)) add(record);
  return table;
}

std::string quote_csv_field(std::string_view field, char delimiter) {
  const bool needs_quotes =
      field.find_first_of(std::string{delimiter, '"', '\n', '\r'}) != std::string_view::npos;
  if (!needs_quotes) return std::string(field);
  std::string out = "\"";
  for (const char c : field) {
    // Doubling is the form split_line undoes: a"b is written as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool is_csv_path(const std::string &path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ext == ".csv" || ext == ".CSV";
}

}  // namespace ardolin::cli
