// Day numbers: days since 1970-01-01 in the proleptic Gregorian calendar,
// through the batch layer's civil-day arithmetic.
#pragma once

namespace ardolin::season {

// Day number of year/month/day (month 1 .. 12).
long days_from_civil(long year, int month, int day);
// The year in which a day number falls.
long year_of_day(long day);
// Day number of 1 January of year.
inline long year_start(long year) { return days_from_civil(year, 1, 1); }
// Length of year in days (the library's leap-year rule).
int year_length(long year);

}  // namespace ardolin::season
