// Day numbers of civil dates and back: the usual shift to years starting in
// March, so that the leap day is the last day of a shifted year and every
// month length but February's follows from the month alone; 400-year eras
// of 146097 days make the arithmetic exact for any year.
#include <cstdint>

#include "ardolin/batch_dates.h"

namespace {

constexpr std::int64_t kEraDays = 146097;
constexpr std::int64_t kEpochShift = 719468;  // 0000-03-01 to 1970-01-01

}  // namespace

extern "C" {

int64_t ardolin_batch_days_from_civil(int64_t year, int month, int day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kEraDays + doe - kEpochShift;
}

void ardolin_batch_civil_from_days(int64_t days, int64_t *year, int *month, int *day) {
  const std::int64_t z = days + kEpochShift;
  const std::int64_t era = (z >= 0 ? z : z - (kEraDays - 1)) / kEraDays;
  const std::int64_t doe = z - era * kEraDays;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  if (year != nullptr) *year = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (month != nullptr) *month = m;
  if (day != nullptr) *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

}  // extern "C"
