// Packed YYMMDD dates: YY = date / 10000, MM = (date / 100) % 100,
// DD = date % 100, with C's truncating division.
#include "decode/decode.hpp"

namespace ardolin::decode {

namespace {

constexpr int kMonths = 12;

}  // namespace

int full_year(int two_digit_year) {
  // Wrapping arithmetic: every int is accepted without overflow.
  const unsigned base = two_digit_year > 80 ? 1900U : 2000U;
  return static_cast<int>(static_cast<unsigned>(two_digit_year) + base);
}

int is_leap(int year) {
  if (year % 4 != 0) {
    return 0;
  }
  if (year % 100 != 0) {
    return 1;
  }
  return year % 400 == 0 ? 1 : 0;
}

int day_of_year(int packed_date) {
  const int yy = packed_date / 10000;
  const int mm = (packed_date / 100) % 100;
  const int dd = packed_date % 100;
  const int lengths[kMonths] = {
      31, is_leap(full_year(yy)) != 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Whole months before MM; a month field above 12 counts the whole year.
  const int whole = mm - 1 > kMonths ? kMonths : mm - 1;
  int day = 0;
  for (int m = 0; m < whole; ++m) {
    day += lengths[m];
  }
  return day + dd;
}

int days_in_year(int packed_date) {
  return is_leap(full_year(packed_date / 10000)) != 0 ? 366 : 365;
}

}  // namespace ardolin::decode
