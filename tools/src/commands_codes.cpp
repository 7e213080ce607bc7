// decode and doy: quality words and packed dates into their fields.
#include <memory>

#include "commands.hpp"

namespace ardolin::cli {

namespace {
// A function-local static keeps the options alive after add_code_commands returns, since CLI11
// writes into these fields during parsing and the stored action reads them afterwards.
CommonOptions &decode_options() {
  static CommonOptions c;
  return c;
}
CommonOptions &doy_options() {
  static CommonOptions c;
  return c;
}
}  // namespace

void add_code_commands(CLI::App &app, Action &action) {
  CLI::App *decode =
      app.add_subcommand("decode", "Quality words into NAME_land, NAME_cloud and NAME_day outputs");
  add_common_options(*decode, decode_options());
  // Parsing just stores the action. The outer lambda holds action by reference, so the caller's
  // variable must outlive the parse.
  decode->callback(
      [&action] { action = [] { return execute(*make_decode(), decode_options(), "decode"); }; });

  CLI::App *doy = app.add_subcommand(
      "doy", "YYMMDD dates into NAME_doy (day of the year) and NAME_days (year length) outputs");
  add_common_options(*doy, doy_options());
  doy->callback([&action] { action = [] { return execute(*make_doy(), doy_options(), "doy"); }; });
}

}  // namespace ardolin::cli
