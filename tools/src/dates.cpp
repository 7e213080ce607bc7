#include "dates.hpp"

#include <ardolin/season.h>
#include <unistd.h>

#include <cstdlib>

#include "files.hpp"
#include "stack.hpp"

namespace ardolin::cli {

namespace {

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

// The packed date and kind of a token; false when it is not a date.
bool packed_date(const std::string &token, int &date, int &kind) {
  std::string digits = token;
  kind = ARDOLIN_DATES_YYMMDD;
  if (token.size() == 10 && token[4] == '-' && token[7] == '-') {
    digits = token.substr(0, 4) + token.substr(5, 2) + token.substr(8, 2);
    kind = ARDOLIN_DATES_YYYYMMDD;
  } else if (token.size() == 8) {
    kind = ARDOLIN_DATES_YYYYMMDD;
  }
  if (digits.empty() || digits.size() > 8) return false;
  char *stop = nullptr;
  const long v = std::strtol(digits.c_str(), &stop, 10);
  if (*stop != '\0' || v < 0) return false;
  date = static_cast<int>(v);
  return true;
}

}  // namespace

std::vector<double> read_day_numbers(const std::string &source, std::int64_t row,
                                     const std::string &id) {
  const bool is_list = source.find_first_not_of("0123456789,- ") == std::string::npos &&
                       access(source.c_str(), R_OK) != 0;
  std::string text = source;
  if (!is_list && !read_file(source, text))
    throw UserError(source + ": cannot read the dates file");
  const std::string where = is_list ? std::string("--dates") : source;
  // Rows of tokens, the header and blank lines left out, with their ids.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> ids;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> tokens = split(text.substr(start, end - start));
    start = end + 1;
    const bool header =
        first && !tokens.empty() && tokens.back().find_first_of("0123456789") == std::string::npos;
    first = false;
    if (tokens.empty() || header) continue;
    int date = 0;
    int kind = 0;
    std::string row_id;
    if (!packed_date(tokens.front(), date, kind)) {
      row_id = tokens.front();
      tokens.erase(tokens.begin());
    }
    ids.push_back(row_id);
    rows.push_back(tokens);
  }
  std::vector<std::string> chosen;
  bool one_a_line = !rows.empty();
  for (const auto &r : rows) one_a_line = one_a_line && r.size() == 1;
  if (one_a_line) {
    for (const auto &r : rows) chosen.push_back(r.front());
  } else if (rows.size() == 1) {
    chosen = rows.front();
  } else {
    std::size_t pick = rows.size();
    for (std::size_t r = 0; r < rows.size() && !id.empty(); ++r) {
      if (ids[r] == id) pick = r;
    }
    if (row < 0) {
      throw UserError(where + ": a table of " + std::to_string(rows.size()) +
                      " rows of dates; one list of dates, shared by every series, is needed here");
    }
    if (pick == rows.size()) {
      if (static_cast<std::size_t>(row) >= rows.size()) {
        throw UserError(where + ": no row of dates for row " + std::to_string(row));
      }
      pick = static_cast<std::size_t>(row);
    }
    chosen = rows[pick];
  }
  if (chosen.empty()) throw UserError(where + ": no dates");
  std::vector<int> packed;
  int kind = -1;
  for (const std::string &token : chosen) {
    int date = 0;
    int k = 0;
    if (!packed_date(token, date, k) || (kind >= 0 && k != kind)) {
      throw UserError(where + ": '" + token +
                      "' is not a date of the kind of the others "
                      "(YYMMDD, YYYYMMDD or YYYY-MM-DD)");
    }
    kind = k;
    packed.push_back(date);
  }
  std::vector<double> days(packed.size());
  const int st = ardolin_season_days(static_cast<std::int64_t>(packed.size()), packed.data(), kind,
                                     0, days.data());
  if (st != 0) throw UserError(where + ": " + ardolin_season_status_text(st));
  return days;
}

void civil_of_day(long day, int &year, int &month, int &dom) {
  const long z = day + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  dom = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace ardolin::cli
