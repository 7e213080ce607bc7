// Dates into day numbers: the batch layer's date reader, behind the season
// layer's own status for a date at fault.
#include <ardolin/batch.h>
#include <ardolin/season.h>

#include <new>
#include <vector>

// The kind goes to the batch reader as a plain int with no translation, so the two enumerations
// must agree; a changed value stops the build here.
static_assert(static_cast<int>(ARDOLIN_DATES_YYMMDD) == ARDOLIN_BATCH_DATES_YYMMDD &&
                  static_cast<int>(ARDOLIN_DATES_YYYYMMDD) == ARDOLIN_BATCH_DATES_YYYYMMDD &&
                  static_cast<int>(ARDOLIN_DATES_DAYS) == ARDOLIN_BATCH_DATES_DAYS,
              "the season layer's date kinds are the batch layer's");

extern "C" {

int ardolin_season_days(int64_t count, const int *dates, int kind, int start_year, double *days) {
  // Null arrays are accepted only with a count of 0, where nothing is read.
  if (count < 0 || (count > 0 && (dates == nullptr || days == nullptr))) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  if (kind != ARDOLIN_DATES_YYMMDD && kind != ARDOLIN_DATES_YYYYMMDD &&
      kind != ARDOLIN_DATES_DAYS) {
    return ARDOLIN_SEASON_BAD_DATES;
  }
  try {
    // The batch reader takes doubles, and a double holds every 32-bit int exactly, so widening
    // alters no date.
    const std::vector<double> numbers(dates, dates + count);
    const int status = ardolin_batch_read_dates(count, numbers.data(), kind, start_year, 1, days,
                                                nullptr, nullptr);
    // Whatever status the reader fails with, the caller sees the season layer's single status for
    // dates at fault.
    return status == ARDOLIN_BATCH_OK ? status : ARDOLIN_SEASON_BAD_DATES;
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

void ardolin_season_days_byref(const int *count, const int *dates, const int *kind,
                               const int *start_year, double *days, int *status) {
  *status = ardolin_season_days(*count, dates, *kind, *start_year, days);
}

}  // extern "C"
