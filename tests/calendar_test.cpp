/*
 * Checks the date functions on dates packed as year * 10000 + month * 100 + day with a two-digit
 * year. Leading zeros vanish, so 301 is 1 March 2000. Odd fields are covered too, since they are
 * computed with and not rejected.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ardolin/ardolin.h"

namespace {

TEST(Calendar, DayOfYear) {
  // The day is simply added to the lengths of the months before: 990301 gives 31 + 28 + 1 = 60,
  // and 990140 gives 40. Month 0 adds nothing.
  const std::vector<std::pair<int, int>> cases = {
      {990301, 60},      {301, 61},         {800301, 61}, {810301, 60},  {41231, 366},
      {51231, 365},      {990115, 15},      {990015, 15}, {990300, 59},  {990140, 40},
      {991301, 365 + 1}, {999901, 365 + 1}, {40000, 0},   {-990301, -1},
  };
  for (const auto &[date, doy] : cases) {
    int out = -99;
    EXPECT_EQ(date2doy(&date, &out), &out);
    EXPECT_EQ(out, doy) << date;
  }
}

TEST(Calendar, MonthFieldAboveTwelveCountsWholeYear) {
  for (int mm = 13; mm <= 99; ++mm) {
    const int leap = 40000 + mm * 100 + 5;   // 2004
    const int plain = 50000 + mm * 100 + 5;  // 2005
    int out = 0;
    date2doy(&leap, &out);
    EXPECT_EQ(out, 366 + 5) << mm;
    date2doy(&plain, &out);
    EXPECT_EQ(out, 365 + 5) << mm;
  }
}

TEST(Calendar, YearLengthAndRules) {
  const std::vector<std::pair<int, int>> lengths = {
      {301, 366}, {991231, 365}, {810101, 365}, {840615, 366}, {1231, 366}};
  for (const auto &[date, days] : lengths) {
    int out = 0;
    EXPECT_EQ(getDaysCount(&date, &out), &out);
    EXPECT_EQ(out, days) << date;
  }
  const std::vector<std::pair<int, int>> leap = {{1900, 0}, {2000, 1}, {2004, 1}, {2001, 0},
                                                 {-4, 1},   {-100, 0}, {-400, 1}};
  for (const auto &[year, is] : leap) EXPECT_EQ(isLeap(year), is) << year;
  // Years above 80 get 1900 added and the others 2000, so 81 is 1981 but 80 is 2080.
  const std::vector<std::pair<int, int>> years = {{81, 1981}, {80, 2080},  {0, 2000},
                                                  {99, 1999}, {100, 2000}, {-5, 1995}};
  for (const auto &[yy, full] : years) EXPECT_EQ(getFullYear(yy), full) << yy;
  // Extreme values wrap instead of overflowing.
  EXPECT_EQ(getFullYear(INT_MAX), static_cast<int>(static_cast<unsigned>(INT_MAX) + 1900U));
  // Adding 2000 to INT_MIN moves towards zero, so plain int arithmetic holds the result.
  EXPECT_EQ(getFullYear(INT_MIN), INT_MIN + 2000);
}

}  // namespace
