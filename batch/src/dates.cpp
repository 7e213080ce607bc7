// The one reader of dates: a list of numbers or texts, all of one kind, into
// day numbers, each date checked against the calendar first and nothing
// written unless every date passes.
#include "dates.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "ardolin/batch_dates.h"

namespace {

constexpr int kAuto = ARDOLIN_BATCH_DATES_AUTO;
constexpr int kYymmdd = ARDOLIN_BATCH_DATES_YYMMDD;
constexpr int kYyyymmdd = ARDOLIN_BATCH_DATES_YYYYMMDD;
constexpr int kDays = ARDOLIN_BATCH_DATES_DAYS;
constexpr int kIso = ARDOLIN_BATCH_DATES_ISO;

constexpr std::int64_t kLargestYymmdd = 991231;
constexpr std::int64_t kLargestYyyymmdd = 99991231;
constexpr std::int64_t kLastDay = 2932896;  // 9999-12-31
constexpr int kLastYear = 9999;
constexpr int kMonths = 12;
constexpr int kLongestDigits = 8;
constexpr std::size_t kIsoLength = 10;

// A date as its form reads, before its calendar is checked.
struct Form {
  bool read = false;       // false: no date of any kind
  int kind = kAuto;        // the kind the form shows (ISO, else by magnitude)
  std::int64_t value = 0;  // packed date or day number
};

// The kind of a packed number when nothing says otherwise: above 991231
// only eight digits hold it.
int packed_kind(std::int64_t value) { return value > kLargestYymmdd ? kYyyymmdd : kYymmdd; }

Form number_form(double v) {
  if (!std::isfinite(v) || v != std::floor(v) || v < 0 || v > INT32_MAX) return {};
  const auto value = static_cast<std::int64_t>(v);
  return {true, packed_kind(value), value};
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits only (at most 8), or exactly YYYY-MM-DD.
Form text_form(const char *text) {
  if (text == nullptr) return {};
  std::size_t length = 0;
  while (length <= kIsoLength && text[length] != '\0') ++length;
  if (length == kIsoLength && text[4] == '-' && text[7] == '-') {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < kIsoLength; ++i) {
      if (i == 4 || i == 7) continue;
      if (!is_digit(text[i])) return {};
      value = value * 10 + (text[i] - '0');
    }
    return {true, kIso, value};
  }
  if (length < 1 || length > kLongestDigits) return {};
  std::int64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (!is_digit(text[i])) return {};
    value = value * 10 + (text[i] - '0');
  }
  return {true, length == kLongestDigits ? kYyyymmdd : packed_kind(value), value};
}

// Length of a month by the core's leap-year rule.
int month_length(std::int64_t year, int month) {
  static constexpr int kLengths[kMonths] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeap(static_cast<int>(year)) != 0) return 29;
  return kLengths[month - 1];
}

// The day number of value read as kind; false when it is no date of it.
bool day_number(int kind, std::int64_t value, int start_year, std::int64_t &day) {
  if (kind == kDays) {
    if (value < 1) return false;
    day = ardolin_batch_days_from_civil(start_year, 1, 1) + value - 1;
    return day <= kLastDay;
  }
  std::int64_t year = value / 10000;
  const auto month = static_cast<int>((value / 100) % 100);
  const auto dom = static_cast<int>(value % 100);
  if (kind == kYymmdd) {
    if (value < 0 || value > kLargestYymmdd) return false;
    year = getFullYear(static_cast<int>(year));
  } else if (value < 101 || value > kLargestYyyymmdd) {
    return false;
  }
  if (month < 1 || month > kMonths || dom < 1 || dom > month_length(year, month)) return false;
  if (kind == kYymmdd) {
    // The core's own day of the year of the packed date.
    const auto date = static_cast<int>(value);
    int doy = 0;
    date2doy(&date, &doy);
    day = ardolin_batch_days_from_civil(year, 1, 1) + doy - 1;
  } else {
    day = ardolin_batch_days_from_civil(year, month, dom);
  }
  return true;
}

// The kind a form stands for under the kind asked: its own for AUTO, the
// one asked when the form can hold it, else -2 (not of the kind asked).
int kind_under(const Form &f, int asked) {
  if (asked == kAuto) return f.kind;
  if (asked == kIso) return f.kind == kIso ? kIso : -2;
  return f.kind == kIso ? -2 : asked;
}

struct Outcome {
  int status = ARDOLIN_BATCH_OK;
  int kind = kAuto;
  std::int64_t at = -1;
};

// Every date checked in list order; the first at fault ends the walk.
template <class FormOf>
Outcome check_dates(std::int64_t count, int asked, int start_year, bool increasing,
                    FormOf form_of) {
  Outcome o;
  o.kind = asked;
  std::int64_t previous = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    o.at = i;
    const Form f = form_of(i);
    const int kind = f.read ? kind_under(f, asked) : -2;
    if (kind == -2) {
      o.status = ARDOLIN_BATCH_BAD_DATE;
      return o;
    }
    if (o.kind == kAuto) o.kind = kind;
    std::int64_t day = 0;
    if (kind != o.kind) {
      o.status = ARDOLIN_BATCH_MIXED_DATES;
    } else if (!day_number(kind, f.value, start_year, day)) {
      o.status = ARDOLIN_BATCH_BAD_DATE;
    } else if (increasing && i > 0 && day <= previous) {
      o.status = ARDOLIN_BATCH_DATES_NOT_INCREASING;
    }
    if (o.status != ARDOLIN_BATCH_OK) return o;
    previous = day;
  }
  o.at = -1;
  return o;
}

template <class FormOf>
int read_dates(std::int64_t count, bool have_dates, bool texts, int kind, int start_year,
               int increasing, double *days, int *found, int64_t *at, FormOf form_of) {
  if (found != nullptr) *found = kAuto;
  if (at != nullptr) *at = -1;
  if (count < 0 || (count > 0 && (!have_dates || days == nullptr))) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  if (kind < kAuto || kind > kIso || (kind == kIso && !texts) ||
      (kind == kDays && (start_year < 0 || start_year > kLastYear))) {
    return ARDOLIN_BATCH_BAD_DATE_KIND;
  }
  if (increasing != 0 && increasing != 1) return ARDOLIN_BATCH_BAD_ARGUMENT;
  const Outcome o = check_dates(count, kind, start_year, increasing == 1, form_of);
  if (found != nullptr) *found = o.kind;
  if (at != nullptr) *at = o.at;
  if (o.status != ARDOLIN_BATCH_OK) return o.status;
  for (std::int64_t i = 0; i < count; ++i) {
    std::int64_t day = 0;
    day_number(o.kind, form_of(i).value, start_year, day);
    days[i] = static_cast<double>(day);
  }
  return ARDOLIN_BATCH_OK;
}

}  // namespace

const char *ardolin::batch::date_status_text(int status) {
  switch (status) {
    case ARDOLIN_BATCH_BAD_DATE:
      return "dates: not a date of its kind (YYMMDD, YYYYMMDD or YYYY-MM-DD with month 1 .. 12 "
             "and a day of that month, or a day number from 1 with a start year)";
    case ARDOLIN_BATCH_MIXED_DATES:
      return "dates: of another kind than the first date (YYMMDD, YYYYMMDD and YYYY-MM-DD do "
             "not mix)";
    case ARDOLIN_BATCH_DATES_NOT_INCREASING:
      return "dates: not after the date before it (the dates must increase strictly)";
    case ARDOLIN_BATCH_BAD_DATE_KIND:
      return "kind, start_year: kind must be -1 (from the form), 0 (YYMMDD), 1 (YYYYMMDD), "
             "2 (day numbers, with a start year from 0 to 9999) or 3 (YYYY-MM-DD, texts only)";
    default:
      return nullptr;
  }
}

extern "C" {

int ardolin_batch_read_dates(int64_t count, const double *dates, int kind, int start_year,
                             int increasing, double *days, int *found, int64_t *at) {
  return read_dates(count, dates != nullptr, false, kind, start_year, increasing, days, found, at,
                    [dates](std::int64_t i) { return number_form(dates[i]); });
}

int ardolin_batch_read_date_texts(int64_t count, const char *const *dates, int kind, int start_year,
                                  int increasing, double *days, int *found, int64_t *at) {
  return read_dates(count, dates != nullptr, true, kind, start_year, increasing, days, found, at,
                    [dates](std::int64_t i) { return text_form(dates[i]); });
}

void ardolin_batch_read_dates_byref(const int *count, const double *dates, const int *kind,
                                    const int *start_year, const int *increasing, double *days,
                                    int *found, int *at, int *status) {
  if (status == nullptr) return;
  if (count == nullptr || kind == nullptr || start_year == nullptr || increasing == nullptr) {
    *status = ARDOLIN_BATCH_BAD_ARGUMENT;
    return;
  }
  int64_t where = -1;
  *status =
      ardolin_batch_read_dates(*count, dates, *kind, *start_year, *increasing, days, found, &where);
  if (at != nullptr) *at = static_cast<int>(where);
}

void ardolin_batch_read_date_texts_byref(const int *count, const char *const *dates,
                                         const int *kind, const int *start_year,
                                         const int *increasing, double *days, int *found, int *at,
                                         int *status) {
  if (status == nullptr) return;
  if (count == nullptr || kind == nullptr || start_year == nullptr || increasing == nullptr) {
    *status = ARDOLIN_BATCH_BAD_ARGUMENT;
    return;
  }
  int64_t where = -1;
  *status = ardolin_batch_read_date_texts(*count, dates, *kind, *start_year, *increasing, days,
                                          found, &where);
  if (at != nullptr) *at = static_cast<int>(where);
}

}  // extern "C"
