// Dates of the periods, as day numbers (days since 1970-01-01), from a list
// or a file in the forms the examples write: the one reader of every
// subcommand's --dates, over the batch layer's date reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ardolin::cli {

// What a subcommand asks of its dates.
struct DateRequest {
  std::int64_t row = -1;   // the row of a table of dates; -1: one list is needed
  std::string id;          // the id of that row, found before the row number
  bool increasing = true;  // refuse a date not after the one before it
};

struct PeriodDates {
  std::vector<double> days;         // day numbers
  std::vector<std::string> tokens;  // the dates as written
};

// source: a comma-separated list, or a file holding one date a line (a first
// line without digits is a header) or a table of one row of dates per
// series (an id first): then the row whose id is request.id, else row
// number request.row (-1: such a table is refused, one list of dates being
// needed). Dates are YYMMDD (the library's calendar rules), YYYYMMDD or
// YYYY-MM-DD, all of one kind. A date at fault is named with its place in
// the list and its text. Throws UserError.
PeriodDates read_dates(const std::string &source, const DateRequest &request);

// The file read_dates reads for source; empty when source is a list.
std::string dates_file(const std::string &source);

// The day numbers of read_dates with the dates increasing.
std::vector<double> read_day_numbers(const std::string &source, std::int64_t row = -1,
                                     const std::string &id = "");

// YYYY-MM-DD of a day number.
std::string iso_date(double day);

// Year, month and day of a day number.
void civil_of_day(long day, int &year, int &month, int &dom);

}  // namespace ardolin::cli
