// Dates of the periods, as day numbers (days since 1970-01-01), from a list
// or a file in the forms the examples write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ardolin::cli {

// source: a comma-separated list, or a file holding one date a line (a first
// line without digits is a header) or a table of one row of dates per
// series (an id first): then the row whose id is id, else row number row
// (row -1: such a table is refused, one list of dates being needed).
// Dates are YYMMDD (the library's calendar rules), YYYYMMDD or YYYY-MM-DD,
// all of one kind, increasing. Throws UserError.
std::vector<double> read_day_numbers(const std::string &source, std::int64_t row = -1,
                                     const std::string &id = "");

// Year, month and day of a day number.
void civil_of_day(long day, int &year, int &month, int &dom);

}  // namespace ardolin::cli
