// The date reader: every kind to the same day numbers, the kind found from
// the form, the core's century rule for YYMMDD, and each refusal with the
// index of the date at fault and nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"

namespace {

// Runs a table of date lists through the text reader and, where the texts are plain numbers,
// through the number reader as well, and holds both to the same status, kind, index and days.
// Outputs are filled beforehand with values no case expects, so a refusal that wrote something is
// noticed. Day numbers in the results count from 1970-01-01 as day 0. Further tests cover null
// arguments, the by-address variants and the status texts, and walk ten thousand years of days to
// check the two calendar conversions against each other.
constexpr int kAuto = ARDOLIN_BATCH_DATES_AUTO;
constexpr int kYymmdd = ARDOLIN_BATCH_DATES_YYMMDD;
constexpr int kYyyymmdd = ARDOLIN_BATCH_DATES_YYYYMMDD;
constexpr int kDays = ARDOLIN_BATCH_DATES_DAYS;
constexpr int kIso = ARDOLIN_BATCH_DATES_ISO;

// A call on texts (or, when every text is a plain number, on numbers too)
// and what it must give: the day numbers, or the status and the index.
struct Case {
  // The name becomes part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char *name;
  std::vector<std::string> dates;
  int kind;
  // Matters for day numbers, which count from 1 on January 1 of this year and may run past its
  // end: with 2000, day 366 is 2000-12-31 and day 367 is 2001-01-01. Cases of other kinds leave it
  // 0.
  int start_year;
  // 1 demands strictly increasing dates, so a repeated date is refused too; 0 takes them in any
  // order, and 2 is refused as a bad argument.
  int increasing;
  int status;
  std::vector<double> days;  // when accepted
  int found;                 // the kind found (the first date's on a refusal)
  long at;                   // the date at fault, -1 when accepted
};

// GoogleTest finds this through the type's namespace and prints the name in a failure message
// instead of the raw bytes of the struct. It has to stay in the same namespace as Case.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// What one call gave back, in a form that the text and number readers share, so that a single loop
// can check both.
struct Read {
  int status;
  std::vector<double> days;
  int found;
  std::int64_t at;
};

// Negative and unlike any day the table expects, so a cell still holding it was not written. It is
// a whole number, which a double holds exactly, so comparing with == is sound.
constexpr double kUntouched = -12345.0;

Read read_texts(const Case &c) {
  std::vector<const char *> texts;
  // These pointers refer to the strings inside c, which must outlive the call; the loop takes each
  // string by reference because a copy would leave them dangling.
  for (const std::string &d : c.dates) texts.push_back(d.c_str());
  // The kind and index cells start at -9, which no case expects, so a reader that leaves either
  // one unset fails even when it accepts the dates.
  Read r{0, std::vector<double>(c.dates.size(), kUntouched), -9, -9};
  r.status =
      ardolin_batch_read_date_texts(static_cast<std::int64_t>(texts.size()), texts.data(), c.kind,
                                    c.start_year, c.increasing, r.days.data(), &r.found, &r.at);
  return r;
}

// The numbers of the texts, or false when a text is not a number written
// plainly (a sign, digits, a fraction; NaN), or when it is one the text
// reader takes by its digit count (a leading zero in seven digits or more).
bool as_numbers(const Case &c, std::vector<double> &numbers) {
  for (const std::string &d : c.dates) {
    // The position of the first character that is not a minus: 0 for "10101", 1 for "-10101". Two
    // signs give 2, and a lone sign or an empty text gives npos, so the test for at most 1 below
    // turns them all away.
    const std::size_t digits = d.find_first_not_of("-");
    // After the optional sign, only digits and points may follow, and the first must be a digit.
    // "10101.5" passes and is tried as a number too; "2001-01-01", " 010101" and "+010101" do not
    // and are tried as texts only.
    const bool plain =
        d == "NaN" || (!d.empty() && digits <= 1 &&
                       d.find_first_not_of("0123456789.", digits) == std::string::npos &&
                       d.find_first_of("0123456789", digits) == digits);
    // "00991231" is a date in the year 99 as text, but as a number it would shrink to 991231 and
    // be read as 1999-12-31. Six digits are harmless: "010101" and 10101 mean the same day.
    if (!plain || (d[0] == '0' && d.size() >= 7)) return false;
    // std::stod also accepts "NaN". If a later text is turned down, the numbers gathered so far
    // remain in the vector, so the caller must use it only when the result is true.
    numbers.push_back(std::stod(d));
  }
  return true;
}

class DateReader : public testing::TestWithParam<Case> {};

TEST_P(DateReader, TextsAndNumbersAlike) {
  const Case &c = GetParam();
  // Holds one or two results: the text reader's, and the number reader's when the texts allow it.
  // The lambda is called on the spot so that the vector can be const.
  const std::vector<Read> reads = [&] {
    std::vector<Read> out{read_texts(c)};
    std::vector<double> numbers;
    // Cases that ask for ISO dates are left out because the number reader refuses that kind
    // itself, with another status than the one the case expects of the texts.
    if (c.kind != kIso && as_numbers(c, numbers)) {
      Read r{0, std::vector<double>(numbers.size(), kUntouched), -9, -9};
      r.status = ardolin_batch_read_dates(static_cast<std::int64_t>(numbers.size()), numbers.data(),
                                          c.kind, c.start_year, c.increasing, r.days.data(),
                                          &r.found, &r.at);
      out.push_back(r);
    }
    return out;
  }();
  for (const Read &r : reads) {
    EXPECT_EQ(r.status, c.status) << ardolin_batch_status_text(r.status);
    EXPECT_EQ(r.at, c.at);
    EXPECT_EQ(r.found, c.found);
    if (c.status == ARDOLIN_BATCH_OK) {
      EXPECT_EQ(r.days, c.days);
    } else {
      // One bad date must leave the whole output as it was, including the cells of the good dates
      // before it.
      for (const double d : r.days) EXPECT_EQ(d, kUntouched);  // nothing written
    }
  }
}

constexpr int kOk = ARDOLIN_BATCH_OK;
constexpr int kBad = ARDOLIN_BATCH_BAD_DATE;

// 2001-01-01 is day 11323; 1981-01-01 day 4018; 2080-12-31 day 40542.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateReader,
    testing::Values(
        // Every kind to the same days.
        Case{"yymmdd", {"010101", "010117"}, kAuto, 0, 1, kOk, {11323, 11339}, kYymmdd, -1},
        Case{"yyyymmdd", {"20010101", "20010117"}, kAuto, 0, 1, kOk, {11323, 11339}, kYyyymmdd, -1},
        Case{"iso", {"2001-01-01", "2001-01-17"}, kAuto, 0, 1, kOk, {11323, 11339}, kIso, -1},
        Case{"day_numbers", {"1", "17"}, kDays, 2001, 1, kOk, {11323, 11339}, kDays, -1},
        Case{"day_numbers_across_years",
             {"366", "367"},
             kDays,
             2000,
             1,
             kOk,
             {11322, 11323},
             kDays,
             -1},
        // Magnitude: above 991231 is YYYYMMDD; eight digits are YYYYMMDD as text.
        Case{"largest_yymmdd", {"991231"}, kAuto, 0, 1, kOk, {10956}, kYymmdd, -1},
        Case{"seven_digits", {"1000101"}, kAuto, 0, 1, kOk, {-683003}, kYyyymmdd, -1},
        Case{"eight_digit_text", {"00991231"}, kAuto, 0, 1, kOk, {-683004}, kYyyymmdd, -1},
        Case{"yyyymmdd_asked", {"991231"}, kYyyymmdd, 0, 1, kOk, {-683004}, kYyyymmdd, -1},
        // The core's century rule: YY above 80 is 19YY, else 20YY.
        Case{"century_81", {"810101"}, kAuto, 0, 1, kOk, {4018}, kYymmdd, -1},
        Case{"century_80", {"801231"}, kAuto, 0, 1, kOk, {40542}, kYymmdd, -1},
        Case{"century_00", {"101"}, kAuto, 0, 1, kOk, {10957}, kYymmdd, -1},
        // Leap years: by 4, not by 100, again by 400.
        Case{"leap_2000", {"20000229"}, kAuto, 0, 1, kOk, {11016}, kYyyymmdd, -1},
        Case{"leap_yymmdd", {"000229", "040229"}, kAuto, 0, 1, kOk, {11016, 12477}, kYymmdd, -1},
        Case{"leap_iso", {"2000-02-29", "2400-02-29"}, kAuto, 0, 1, kOk, {11016, 157113}, kIso, -1},
        Case{"not_leap_1900", {"19000229"}, kAuto, 0, 1, kBad, {}, kYyyymmdd, 0},
        Case{"not_leap_2001", {"010101", "010229"}, kAuto, 0, 1, kBad, {}, kYymmdd, 1},
        Case{"not_leap_2100", {"2100-02-29"}, kAuto, 0, 1, kBad, {}, kIso, 0},
        // No dates.
        Case{"month_13", {"010101", "011301"}, kAuto, 0, 1, kBad, {}, kYymmdd, 1},
        Case{"month_0", {"20010001"}, kAuto, 0, 1, kBad, {}, kYyyymmdd, 0},
        Case{"day_0", {"2001-01-00"}, kAuto, 0, 1, kBad, {}, kIso, 0},
        Case{"april_31", {"20010431"}, kAuto, 0, 1, kBad, {}, kYyyymmdd, 0},
        Case{"negative", {"-10101"}, kAuto, 0, 1, kBad, {}, kAuto, 0},
        Case{"fraction", {"10101.5"}, kAuto, 0, 1, kBad, {}, kAuto, 0},
        Case{"beyond_32_bits", {"4294977397"}, kAuto, 0, 1, kBad, {}, kAuto, 0},
        Case{"nine_digits", {"020010101"}, kAuto, 0, 1, kBad, {}, kAuto, 0},
        Case{"empty", {"010101", ""}, kAuto, 0, 1, kBad, {}, kYymmdd, 1},
        Case{"blank", {" 010101"}, kAuto, 0, 1, kBad, {}, kAuto, 0},
        Case{"sign", {"+010101"}, kAuto, 0, 1, kBad, {}, kAuto, 0},
        Case{"short_iso", {"2001-1-01"}, kAuto, 0, 1, kBad, {}, kAuto, 0},
        Case{"nan", {"NaN"}, kAuto, 0, 1, kBad, {}, kAuto, 0},
        Case{"yymmdd_too_large", {"20010101"}, kYymmdd, 0, 1, kBad, {}, kYymmdd, 0},
        Case{"iso_asked_digits", {"20010101"}, kIso, 0, 1, kBad, {}, kIso, 0},
        Case{"digits_asked_iso", {"2001-01-01"}, kYyyymmdd, 0, 1, kBad, {}, kYyyymmdd, 0},
        // Day numbers: from 1, up to 9999-12-31, only with a start year.
        Case{"day_number_0", {"0"}, kDays, 2001, 1, kBad, {}, kDays, 0},
        Case{"last_day", {"365"}, kDays, 9999, 1, kOk, {2932896}, kDays, -1},
        Case{"beyond_last_day", {"366"}, kDays, 9999, 1, kBad, {}, kDays, 0},
        Case{
            "start_year_negative", {"1"}, kDays, -1, 1, ARDOLIN_BATCH_BAD_DATE_KIND, {}, kAuto, -1},
        Case{
            "start_year_10000", {"1"}, kDays, 10000, 1, ARDOLIN_BATCH_BAD_DATE_KIND, {}, kAuto, -1},
        Case{"kind_unknown", {"010101"}, 4, 0, 1, ARDOLIN_BATCH_BAD_DATE_KIND, {}, kAuto, -1},
        // One kind a call; increasing when asked.
        Case{"mixed_packed",
             {"010101", "20010117"},
             kAuto,
             0,
             1,
             ARDOLIN_BATCH_MIXED_DATES,
             {},
             kYymmdd,
             1},
        Case{"mixed_iso_and_digits",
             {"2001-01-01", "20010117"},
             kAuto,
             0,
             1,
             ARDOLIN_BATCH_MIXED_DATES,
             {},
             kIso,
             1},
        Case{"not_increasing",
             {"010101", "010117", "010117"},
             kAuto,
             0,
             1,
             ARDOLIN_BATCH_DATES_NOT_INCREASING,
             {},
             kYymmdd,
             2},
        Case{"any_order_when_not_asked",
             {"010117", "010101", "010101"},
             kAuto,
             0,
             0,
             kOk,
             {11339, 11323, 11323},
             kYymmdd,
             -1},
        Case{"increasing_flag", {"010101"}, kAuto, 0, 2, ARDOLIN_BATCH_BAD_ARGUMENT, {}, kAuto, -1},
        Case{"none", {}, kAuto, 0, 1, kOk, {}, kAuto, -1}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

TEST(DateReader, ShapesNumbersAndTexts) {
  double day = kUntouched;
  const double nan = NAN;
  EXPECT_EQ(ardolin_batch_read_dates(-1, &day, kAuto, 0, 1, &day, nullptr, nullptr),
            ARDOLIN_BATCH_BAD_SHAPE);
  EXPECT_EQ(ardolin_batch_read_dates(1, nullptr, kAuto, 0, 1, &day, nullptr, nullptr),
            ARDOLIN_BATCH_BAD_SHAPE);
  // The date is NaN and the output is null; the shape verdict must win, since it is given before
  // any date is read.
  EXPECT_EQ(ardolin_batch_read_dates(1, &nan, kAuto, 0, 1, nullptr, nullptr, nullptr),
            ARDOLIN_BATCH_BAD_SHAPE);
  // The last two arguments are null: a caller that does not want the kind or the index may leave
  // them out, even on a refusal.
  EXPECT_EQ(ardolin_batch_read_dates(1, &nan, kAuto, 0, 1, &day, nullptr, nullptr), kBad);
  const double inf = INFINITY;
  EXPECT_EQ(ardolin_batch_read_dates(1, &inf, kAuto, 0, 1, &day, nullptr, nullptr), kBad);
  // Numbers cannot hold YYYY-MM-DD; a null text is no date.
  EXPECT_EQ(ardolin_batch_read_dates(1, &day, kIso, 0, 1, &day, nullptr, nullptr),
            ARDOLIN_BATCH_BAD_DATE_KIND);
  // A null entry inside a valid array is a fault of that date, not of the shape, so it has an
  // index to report.
  const char *null_text[1] = {nullptr};
  std::int64_t at = -9;
  EXPECT_EQ(ardolin_batch_read_date_texts(1, null_text, kAuto, 0, 1, &day, nullptr, &at), kBad);
  EXPECT_EQ(at, 0);
  // Checked once for all the calls above, which were given this cell as their output and were each
  // refused.
  EXPECT_EQ(day, kUntouched);
  // In place.
  double in_place[2] = {20010101, 20010117};
  // The input and output are the same array, so each packed date is replaced by its day number:
  // January 17 is 11323 + 16 = 11339.
  ASSERT_EQ(ardolin_batch_read_dates(2, in_place, kAuto, 0, 1, in_place, nullptr, nullptr), kOk);
  EXPECT_EQ(in_place[1], 11339.0);
}

TEST(DateReader, ByAddress) {
  // The same day twice fails the strict order at the second date, which is why the index below is
  // 1.
  const char *texts[2] = {"2001-01-01", "2001-01-01"};
  const int count = 2;
  const int kind = kAuto;
  const int start = 0;
  const int increasing = 1;
  double days[2] = {0, 0};
  int found = -9;
  int at = -9;
  // Real statuses are 0 or negative, so a start of 1 shows whether the call wrote its verdict.
  int status = 1;
  ardolin_batch_read_date_texts_byref(&count, texts, &kind, &start, &increasing, days, &found, &at,
                                      &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_DATES_NOT_INCREASING);
  EXPECT_EQ(found, kIso);
  EXPECT_EQ(at, 1);
  const double numbers[2] = {1, 17};
  // The kind must be named here: left to be detected, 1 and 17 would be taken for packed dates
  // with no valid month.
  const int day_kind = kDays;
  const int year = 2001;
  ardolin_batch_read_dates_byref(&count, numbers, &day_kind, &year, &increasing, days, &found, &at,
                                 &status);
  EXPECT_EQ(status, kOk);
  EXPECT_EQ(days[1], 11339.0);
  EXPECT_EQ(at, -1);
  // Without a count there is nothing to read, and the null address is reported through the status
  // cell instead of being followed.
  ardolin_batch_read_dates_byref(nullptr, numbers, &day_kind, &year, &increasing, days, &found, &at,
                                 &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_BAD_ARGUMENT);
}

TEST(DateReader, EachStatusHasItsText) {
  for (const int s : {ARDOLIN_BATCH_BAD_DATE, ARDOLIN_BATCH_MIXED_DATES,
                      ARDOLIN_BATCH_DATES_NOT_INCREASING, ARDOLIN_BATCH_BAD_DATE_KIND}) {
    const std::string text = ardolin_batch_status_text(s);
    // Those words come from the fallback of ardolin_batch_status_text, so finding them means
    // neither the switch nor the date table knew the status.
    EXPECT_EQ(text.find("not a status"), std::string::npos) << s;
  }
}

// Every day from 0000-01-01 to 9999-12-31, counted one at a time through
// the months by the core's leap-year rule, both ways.
TEST(CivilDays, EveryDayOfTenThousandYears) {
  const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // n starts 719528 days before 1970-01-01 and goes up by one for each day the loops visit,
  // independently of the conversions being tested.
  std::int64_t n = ardolin_batch_days_from_civil(0, 1, 1);
  EXPECT_EQ(n, -719528);
  // Mismatches are counted and checked once at the end, because the walk covers 3652425 days and a
  // broken conversion could otherwise print a failure for each of them.
  long mismatches = 0;
  for (int y = 0; y <= 9999; ++y) {
    for (int m = 1; m <= 12; ++m) {
      // The leap rule is asked about the full year, including year 0, which must count as a leap
      // year for the final total to come out.
      const int length = m == 2 && isLeap(y) != 0 ? 29 : lengths[m - 1];
      for (int d = 1; d <= length; ++d, ++n) {
        std::int64_t year = 0;
        int month = 0;
        int dom = 0;
        ardolin_batch_civil_from_days(n, &year, &month, &dom);
        // Both directions are checked on each day: the date must give n, and n must give back the
        // same year, month and day.
        if (ardolin_batch_days_from_civil(y, m, d) != n || year != y || month != m || dom != d) {
          ++mismatches;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // The loop leaves n one past the last day, hence the - 1.
  EXPECT_EQ(n - 1, 2932896);  // 9999-12-31
  std::int64_t year = 0;
  // Day -1 is 1969-12-31, so days before the epoch must round down to the earlier year; the month
  // and day cells may be null when not wanted.
  ardolin_batch_civil_from_days(-1, &year, nullptr, nullptr);
  EXPECT_EQ(year, 1969);
}

}  // namespace
