/*
 * Checks how a quality word is turned into text, flags and a day number. The text lists the low 16
 * bits, lowest first, and sits in a buffer that later calls overwrite.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ardolin/ardolin.h"

namespace {

TEST(QualityWord, BitText) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "0000000000000000"},         {1, "1000000000000000"},  {32768, "0000000000000001"},
      {65536 + 3, "1100000000000000"}, {-1, "1111111111111111"}, {0x4009, "1001000000000010"},
  };
  for (const auto &[word, text] : cases) {
    EXPECT_EQ(std::string(getBits(word)), text) << word;
  }
}

TEST(QualityWord, FlagsAndDayNumber) {
  struct Case {
    int word, land, cloud, day;
  };
  // Bit 15 is land, bit 14 cloud, and the low four bits give the day in reverse order: 0xC003 sets
  // bits 0 and 1, hence 8 + 4 = 12. Other bits have no effect.
  const std::vector<Case> cases = {
      {0, 0, 0, 0},    {0x1, 0, 0, 8},     {0x2, 0, 0, 4},    {0x4, 0, 0, 2},    {0x8, 0, 0, 1},
      {0xF, 0, 0, 15}, {0x6, 0, 0, 6},     {0x8000, 1, 0, 0}, {0x4000, 0, 1, 0}, {0xC003, 1, 1, 12},
      {-1, 1, 1, 15},  {0x18000, 1, 0, 0}, {0x3FF0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    int out = -99;
    EXPECT_EQ(getLandWater(&c.word, &out), &out);
    EXPECT_EQ(out, c.land) << c.word;
    EXPECT_EQ(getCloudmask(&c.word, &out), &out);
    EXPECT_EQ(out, c.cloud) << c.word;
    EXPECT_EQ(getDayNo(&c.word, &out), &out);
    EXPECT_EQ(out, c.day) << c.word;
  }
}

TEST(QualityWord, SharedBufferShowsLatestWord) {
  const char *text = getBits(0);
  const int word = 0x8001;
  int out = 0;
  getLandWater(&word, &out);
  // The old pointer now shows bits 0 and 15 of 0x8001, so a caller that needs the text must copy
  // it first.
  EXPECT_EQ(std::string(text), "1000000000000001");
  EXPECT_EQ(text, getBits(5));
  EXPECT_EQ(std::string(text), "1010000000000000");
}

}  // namespace
