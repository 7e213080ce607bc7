// The quality-word decoders and the calendar functions on arbitrary ints:
// each writes its one output cell and nothing next to it, and every answer
// matches the bit layout or the date rule worked out here independently
// (flags 0 or 1, day numbers 0 to 15, bit text of sixteen '0'/'1', years of
// 365 or 366 days, days of the year within the month sums).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ardolin/ardolin.h"
#include "harness.hpp"

using namespace fuzzing;

namespace {

constexpr int kUnwritten = 0x5A5A5A5A;

// An output cell between two guard cells.
struct Cell {
  int slots[3] = {kUnwritten, kUnwritten, kUnwritten};
  int *get() { return &slots[1]; }
  int value(const char *op) const {
    check(slots[0] == kUnwritten && slots[2] == kUnwritten, op);
    check(slots[1] != kUnwritten, op);
    return slots[1];
  }
};

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int full_year(int yy) {
  const unsigned base = yy > 80 ? 1900U : 2000U;
  return static_cast<int>(static_cast<unsigned>(yy) + base);
}

void check_word(int word) {
  const auto w = static_cast<unsigned>(word);
  const char *text = getBits(word);
  check(text != nullptr && std::strlen(text) == 16, "getBits renders 16 characters");
  for (int k = 0; k < 16; ++k) {
    check(text[k] == (((w >> k) & 1U) != 0 ? '1' : '0'), "getBits character k is bit k",
          static_cast<std::size_t>(k));
  }
  check(getBits(word ^ 1) == text, "getBits always returns its one buffer");

  Cell land;
  check(getLandWater(&word, land.get()) == land.get(), "getLandWater returns out");
  check(land.value("getLandWater writes its cell only") == static_cast<int>((w >> 15) & 1U),
        "getLandWater is bit 15");
  Cell cloud;
  check(getCloudmask(&word, cloud.get()) == cloud.get(), "getCloudmask returns out");
  check(cloud.value("getCloudmask writes its cell only") == static_cast<int>((w >> 14) & 1U),
        "getCloudmask is bit 14");
  Cell day;
  check(getDayNo(&word, day.get()) == day.get(), "getDayNo returns out");
  const int expected =
      static_cast<int>(8 * (w & 1U) + 4 * ((w >> 1) & 1U) + 2 * ((w >> 2) & 1U) + ((w >> 3) & 1U));
  check(day.value("getDayNo writes its cell only") == expected, "getDayNo reads bits 0-3 reversed");
}

void check_date(int date) {
  const int yy = date / 10000;
  const int mm = (date / 100) % 100;
  const int dd = date % 100;
  const bool is_leap_year = leap(full_year(yy));

  check(getFullYear(yy) == full_year(yy), "getFullYear adds 1900 above 80, 2000 otherwise");
  check(isLeap(date) == (leap(date) ? 1 : 0), "isLeap follows the Gregorian rule");

  Cell days;
  check(getDaysCount(&date, days.get()) == days.get(), "getDaysCount returns out");
  const int length = days.value("getDaysCount writes its cell only");
  check(length == (is_leap_year ? 366 : 365), "getDaysCount is 366 exactly in leap years");

  Cell doy;
  check(date2doy(&date, doy.get()) == doy.get(), "date2doy returns out");
  const int got = doy.value("date2doy writes its cell only");
  // Days before the first of each month, and the whole year after month 12.
  static constexpr int kBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  const int whole = mm <= 1 ? 0 : (mm > 13 ? 12 : mm - 1);
  const int before = kBefore[whole] + (is_leap_year && whole >= 2 ? 1 : 0);
  check(got == before + dd, "date2doy is the month sum plus the day");
  if (mm >= 1 && mm <= 12 && dd >= 1 && dd <= 28) {
    check(got >= 1 && got <= length, "date2doy of a real date lies within its year");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  for (int round = 0; round < 64 && !in.empty(); ++round) {
    const int x = in.any_int();
    if (in.flag()) {
      check_word(x);
    } else {
      // A plausible YYMMDD date now and then, arbitrary ints otherwise.
      check_date(in.flag()
                     ? in.in_range(0, 99) * 10000 + in.in_range(0, 14) * 100 + in.in_range(0, 32)
                     : x);
    }
  }
  return 0;
}
