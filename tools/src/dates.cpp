/*
 * Turns a list of dates, or the file that holds it, into day numbers paired with their texts.
 * read_dates asks dates_file which of the two it was given, cuts the text into rows and fields,
 * settles on one row and hands it whole to the batch layer's reader. A typed list goes through the
 * same steps as the text of a one-line file. Failures are thrown as UserError, naming the file or
 * --dates. iso_date and civil_of_day go the other way, from day number to calendar date.
 */
#include "dates.hpp"

#include <ardolin/batch.h>
#include <unistd.h>

#include <cstdio>

#include "files.hpp"
#include "stack.hpp"

namespace ardolin::cli {

namespace {

// Fields lose their surrounding blanks and quotes, and empty ones are dropped: "a, ,b" gives a and
// b, and a blank line gives none.
std::vector<std::string> split(const std::string &line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= line.size()) {
    std::size_t stop = line.find(',', at);
    if (stop == std::string::npos) stop = line.size();
    std::string token = line.substr(at, stop - at);
    at = stop + 1;
    const auto b = token.find_first_not_of(" \t\r\"");
    if (b == std::string::npos) continue;
    out.push_back(token.substr(b, token.find_last_not_of(" \t\r\"") - b + 1));
  }
  return out;
}

// Whether a token is written as a date of some kind (its calendar aside):
// the first field of a row of a table is its id otherwise.
bool date_form(const std::string &token) {
  const char *text = token.c_str();
  double day = 0.0;
  int kind = ARDOLIN_BATCH_DATES_AUTO;
  const int st =
      ardolin_batch_read_date_texts(1, &text, ARDOLIN_BATCH_DATES_AUTO, 0, 0, &day, &kind, nullptr);
  // A token refused by the reader still counts as a date if its kind was set, so that it is later
  // reported as a bad date, not taken for an id.
  return st == ARDOLIN_BATCH_OK || kind != ARDOLIN_BATCH_DATES_AUTO;
}

// The vectors run in parallel: ids[r] belongs to dates[r], so a row must be added to both.
struct Rows {
  std::vector<std::vector<std::string>> dates;  // the header and blank lines left out
  std::vector<std::string> ids;                 // empty where a row has none
};

Rows rows_of(const std::string &text) {
  Rows rows;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> tokens = split(text.substr(start, end - start));
    start = end + 1;
    // Only the last field is tested, because a data row ends in a date and has digits there even
    // when its id has none.
    const bool header =
        first && !tokens.empty() && tokens.back().find_first_of("0123456789") == std::string::npos;
    first = false;
    if (tokens.empty() || header) continue;
    std::string row_id;
    if (!date_form(tokens.front())) {
      row_id = tokens.front();
      tokens.erase(tokens.begin());
    }
    rows.ids.push_back(row_id);
    rows.dates.push_back(tokens);
  }
  return rows;
}

// The one list of dates a file holds: one a line, one row, or the row asked.
std::vector<std::string> chosen_row(const Rows &rows, const DateRequest &request,
                                    const std::string &where) {
  std::vector<std::string> chosen;
  bool one_a_line = !rows.dates.empty();
  for (const auto &r : rows.dates) one_a_line = one_a_line && r.size() == 1;
  if (one_a_line) {
    for (const auto &r : rows.dates) chosen.push_back(r.front());
    return chosen;
  }
  if (rows.dates.size() == 1) return rows.dates.front();
  // The row count stands for "no match". When an id is repeated, the last row bearing it wins.
  std::size_t pick = rows.dates.size();
  for (std::size_t r = 0; r < rows.dates.size() && !request.id.empty(); ++r) {
    if (rows.ids[r] == request.id) pick = r;
  }
  if (request.row < 0) {
    throw UserError(where + ": a table of " + std::to_string(rows.dates.size()) +
                    " rows of dates; one list of dates, shared by every series, is needed here");
  }
  // Without a match the row number decides, counted from 0 with blank lines and the header left
  // out.
  if (pick == rows.dates.size()) {
    if (static_cast<std::size_t>(request.row) >= rows.dates.size()) {
      throw UserError(where + ": no row of dates for row " + std::to_string(request.row));
    }
    pick = static_cast<std::size_t>(request.row);
  }
  return rows.dates[pick];
}

// The batch layer's text without the argument it names (the caller names it).
std::string reason(const char *text) {
  const std::string t = text;
  const std::string named = "dates: ";
  return t.compare(0, named.size(), named) == 0 ? t.substr(named.size()) : t;
}

}  // namespace

std::string dates_file(const std::string &source) {
  // A source that looks like a list is still a file when one of that name can be read.
  const bool is_list = source.find_first_not_of("0123456789,- ") == std::string::npos &&
                       access(source.c_str(), R_OK) != 0;
  return is_list ? std::string() : source;
}

PeriodDates read_dates(const std::string &source, const DateRequest &request) {
  const bool is_list = dates_file(source).empty();
  std::string text = source;
  if (!is_list && !read_file(source, text))
    throw UserError(source + ": cannot read the dates file");
  const std::string where = is_list ? std::string("--dates") : source;
  PeriodDates out;
  out.tokens = chosen_row(rows_of(text), request, where);
  if (out.tokens.empty()) throw UserError(where + ": no dates");
  std::vector<const char *> texts;
  // The pointers lead into out.tokens, which must not change until the reader returns.
  for (const std::string &t : out.tokens) texts.push_back(t.c_str());
  out.days.resize(texts.size());
  std::int64_t at = -1;
  const int st = ardolin_batch_read_date_texts(
      static_cast<std::int64_t>(texts.size()), texts.data(), ARDOLIN_BATCH_DATES_AUTO, 0,
      request.increasing ? 1 : 0, out.days.data(), nullptr, &at);
  // The reader's index counts from 0 and the message from 1, so an index of 1 is reported as date
  // 2.
  if (st != ARDOLIN_BATCH_OK && at >= 0) {
    throw UserError(where + ": date " + std::to_string(at + 1) + " ('" +
                    out.tokens[static_cast<std::size_t>(at)] +
                    "'): " + reason(ardolin_batch_status_text(st)));
  }
  if (st != ARDOLIN_BATCH_OK) throw UserError(where + ": " + ardolin_batch_status_text(st));
  return out;
}

std::vector<double> read_day_numbers(const std::string &source, std::int64_t row,
                                     const std::string &id) {
  DateRequest request;
  request.row = row;
  request.id = id;
  return read_dates(source, request).days;
}

std::string iso_date(double day) {
  int year = 0;
  int month = 0;
  int dom = 0;
  // The cast drops any fraction of a day; day 31 gives 1970-02-01.
  civil_of_day(static_cast<long>(day), year, month, dom);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, dom);
  return text;
}

void civil_of_day(long day, int &year, int &month, int &dom) {
  std::int64_t y = 0;
  ardolin_batch_civil_from_days(day, &y, &month, &dom);
  year = static_cast<int>(y);
}

}  // namespace ardolin::cli
