/*
 * Narrows the batch layer's 64-bit civil-day arithmetic to long and turns the library's leap-year
 * test into a length of 365 or 366 days.
 */
#include "calendar.hpp"

#include <ardolin/ardolin.h>
#include <ardolin/batch.h>

#include <cstdint>

namespace ardolin::season {

long days_from_civil(long year, int month, int day) {
  return static_cast<long>(ardolin_batch_days_from_civil(year, month, day));
}

long year_of_day(long day) {
  std::int64_t year = 0;
  ardolin_batch_civil_from_days(day, &year, nullptr, nullptr);
  return static_cast<long>(year);
}

int year_length(long year) { return isLeap(static_cast<int>(year)) != 0 ? 366 : 365; }

}  // namespace ardolin::season
