// The command built with one parameter more on the running average's row
// (extra_parameter.cpp): the option, its help and the table's checks of it
// reach every subcommand that takes the row, with no edit of the command.
#include <gtest/gtest.h>

#include <string>

#include "cli_support.hpp"

namespace {

using cli_test::run;

bool has(const cli_test::Result &r, const std::string &text) {
  return (r.out + r.err).find(text) != std::string::npos;
}

TEST(TableDrivesTheCommand, AParameterAddedToARowIsAnOptionWithItsChecks) {
  const cli_test::Result runavg = run("runavg --help");
  EXPECT_TRUE(has(runavg, "--lag INT")) << runavg.out;
  EXPECT_TRUE(has(runavg, "Periods the average lags behind")) << runavg.out;
  EXPECT_TRUE(has(run("--help"), "Running average over valid observations: --window W --lag L"));
  EXPECT_TRUE(has(run("pipeline --help"), "--lag INT"));
  EXPECT_FALSE(has(run("bise --help"), "--lag"));
  const cli_test::TempDir dir;
  const std::string table = dir / "s.csv";
  cli_test::write_text(table, "0.2,0.5,0.4,0.6,0.3\n");
  const std::string io = " " + table + " -o " + (dir / "out.csv");
  struct Case {
    const char *args, *message;
  };
  for (const Case &c : {
           Case{"runavg --window 3", "runavg needs --window W and --lag L"},
           Case{"pipeline --filter runavg --window 3", "runavg needs --window W and --lag L"},
           Case{"pipeline --filter bise --window 3 --lag 2",
                "--lag does not apply to --filter bise"},
           Case{"runavg --window 3 --lag 9",
                "runavg --lag 9: lag: must be a whole number from 0 to 5"},
       }) {
    const cli_test::Result r = run(std::string(c.args) + io);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_TRUE(has(r, c.message)) << c.args << ": " << r.err;
  }
  const cli_test::Result accepted = run("runavg --window 3 --lag 2 --quiet" + io);
  EXPECT_EQ(accepted.code, 0) << accepted.err;
}

}  // namespace
