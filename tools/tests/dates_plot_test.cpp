// The dates the season command and the plot read, and the plot's short
// parameters line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "dates.hpp"
#include "plot.hpp"
#include "user_error.hpp"

namespace {

using ardolin::cli::read_day_numbers;

// Checks how date arguments become day numbers and how a long parameters line is shortened for a
// plot. The date test passes the same three dates as lists and as files, which write_temp puts in
// the temporary directory under a random suffix. The caller removes each file once its checks are
// done.
std::string write_temp(const std::string &name, const std::string &text) {
  const auto path =
      std::filesystem::temp_directory_path() / (name + std::to_string(std::random_device{}()));
  // The unnamed stream closes at the end of this statement, so the text is written out before the
  // path is returned.
  std::ofstream(path) << text;
  return path.string();
}

TEST(Dates, EveryFormTheExamplesWrite) {
  // 1 January 2001 is day 11323 after 1970-01-01.
  const std::vector<double> expected{11323, 11339, 11355};
  EXPECT_EQ(read_day_numbers("010101,010117,010202"), expected);
  EXPECT_EQ(read_day_numbers("20010101,20010117,20010202"), expected);
  const std::string one_a_line = write_temp("dates", "date\n2001-01-01\n2001-01-17\n2001-02-02\n");
  EXPECT_EQ(read_day_numbers(one_a_line), expected);
  // A table of one row per series: the row with the id, else the row number.
  const std::string table = write_temp(
      "table", "site_year,a,b,c\nx_2000,000101,000117,000202\nx_2001,010101,010117,010202\n");
  // The id wins over the row number: row 0 is x_2000, yet the dates of x_2001 come back.
  EXPECT_EQ(read_day_numbers(table, 0, "x_2001"), expected);
  EXPECT_EQ(read_day_numbers(table, 1), expected);
  EXPECT_EQ(read_day_numbers(table, 0)[0], 10957.0);  // 2000-01-01
  // Six and eight digit forms mixed, dates that go backwards, and a month 13.
  for (const std::string &bad : {std::string("010101,20010117"), std::string("010117,010101"),
                                 std::string("011301,011302")}) {
    EXPECT_THROW(read_day_numbers(bad), ardolin::cli::UserError) << bad;
  }
  EXPECT_THROW(read_day_numbers(table, 5), ardolin::cli::UserError);
  EXPECT_THROW(read_day_numbers(table), ardolin::cli::UserError);  // which row?
  std::filesystem::remove(one_a_line);
  std::filesystem::remove(table);
}

TEST(Plot, ParametersLineStaysShort) {
  using ardolin::cli::summarise_parameters;
  EXPECT_EQ(summarise_parameters("series filter=bise window=3 fit=none, then series filter=none "
                                 "fit=asymgauss width-scale=0.1 offset=0 min-valid=0"),
            "bise window=3, then asymgauss width-scale=0.1 offset=0 min-valid=0");
  std::string coefficients = "series filter=savgol coefficients=";
  // 41 weights make a line of over 700 characters, so the summary gives only their count.
  for (int i = 0; i < 41; ++i) coefficients += (i ? "," : "") + std::string("0.0243902439024390");
  EXPECT_EQ(summarise_parameters(coefficients + " fit=gauss width-scale=0.3000000000000000444"),
            "savgol coefficients=41 values gauss width-scale=0.3");
  EXPECT_LE(summarise_parameters(std::string(500, 'x')).size(), 95u);
}

}  // namespace
