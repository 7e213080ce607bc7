// One subcommand for each filter and fit of the batch layer's table (bise,
// runavg, savgol, gauss, asymgauss, sigmoid): one operation over a stack.
#include <memory>

#include "commands.hpp"

namespace ardolin::cli {

namespace {

struct SeriesCommand {
  CommonOptions common;
  SeriesParameters parameters;
};

// The state of each subcommand lives as long as the app.
std::vector<std::unique_ptr<SeriesCommand>> &commands() {
  static std::vector<std::unique_ptr<SeriesCommand>> all;
  return all;
}

void add(CLI::App &app, Action &action, int row) {
  const std::string name = ardolin_batch_op_text(row, ARDOLIN_OP_NAME);
  const bool is_filter = std::string(ardolin_batch_op_text(row, ARDOLIN_OP_KIND)) == "filter";
  auto &cmd = *commands().emplace_back(std::make_unique<SeriesCommand>());
  CLI::App *sub = app.add_subcommand(name, table_usage(row));
  add_common_options(*sub, cmd.common);
  if (is_filter) {
    add_filter_options(*sub, cmd.parameters, name);
  } else {
    add_fit_options(*sub, cmd.parameters, name);
  }
  if (name == "runavg") {
    sub->add_flag("--library-messages", cmd.parameters.library_messages,
                  "Let the running average print its per-element lines on standard output");
  }
  sub->callback([&action, &cmd, name, is_filter] {
    action = [&cmd, name, is_filter] {
      check_choices(is_filter ? name : "none", is_filter ? "none" : name, cmd.parameters,
                    cmd.common);
      const std::unique_ptr<SeriesOperation> op =
          is_filter ? make_filter(name, cmd.parameters) : make_fit(name, cmd.parameters);
      return execute(*op, cmd.common, name);
    };
  });
}

}  // namespace

// A subcommand for each filter and fit of the table.
void add_series_commands(CLI::App &app, Action &action) {
  for (const char *kind : {"filter", "fit"}) {
    for (const int row : table_rows(kind)) {
      if (ardolin_batch_op_number(row, ARDOLIN_OP_VALUE) != 0) add(app, action, row);
    }
  }
}

}  // namespace ardolin::cli
