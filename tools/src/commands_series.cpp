// bise, runavg, savgol, gauss, asymgauss, sigmoid: one operation over a stack.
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

void add(CLI::App &app, Action &action, const std::string &name, const std::string &help,
         bool is_filter) {
  auto &cmd = *commands().emplace_back(std::make_unique<SeriesCommand>());
  CLI::App *sub = app.add_subcommand(name, help);
  add_common_options(*sub, cmd.common);
  if (is_filter) {
    add_filter_options(*sub, cmd.parameters, name == "savgol", name != "savgol");
    if (name == "runavg") {
      sub->add_flag("--library-messages", cmd.parameters.library_messages,
                    "Let the running average print its per-element lines on standard output");
    }
  } else {
    add_fit_options(*sub, cmd.parameters, name != "sigmoid", name == "sigmoid");
  }
  sub->callback([&action, &cmd, name, is_filter] {
    action = [&cmd, name, is_filter] {
      const std::unique_ptr<SeriesOperation> op =
          is_filter ? make_filter(name, cmd.parameters) : make_fit(name, cmd.parameters);
      refuse_unused_options(is_filter ? name : "none", is_filter ? "none" : name, cmd.parameters);
      return execute(*op, cmd.common, name);
    };
  });
}

}  // namespace

void add_series_commands(CLI::App &app, Action &action) {
  add(app, action, "bise", "Upper-envelope (BISE) filter: --window W", true);
  add(app, action, "runavg", "Running average over valid observations: --window W", true);
  add(app, action, "savgol",
      "Savitzky-Golay smoothing: --coefficients c0,c1,... or --window K --order P", true);
  add(app, action, "gauss", "Gaussian fit: --width-scale S --offset O", false);
  add(app, action, "asymgauss", "Asymmetric Gaussian fit: --width-scale S --offset O", false);
  add(app, action, "sigmoid", "Logistic fit: --baseline B --amplitude A", false);
}

}  // namespace ardolin::cli
