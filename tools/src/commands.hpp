// The subcommands of the ardolin command. Each file commands_*.cpp adds its
// subcommands to the app; what they share lives here.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ops.hpp"
#include "run.hpp"
#include "table_options.hpp"

namespace ardolin::cli {

// What a parsed command line asks for; set by the chosen subcommand.
using Action = std::function<int()>;

// Options every processing subcommand takes, and their values.
struct CommonOptions {
  std::vector<std::string> inputs;
  std::string output;
  int threads = 0;
  bool quiet = false;
  bool overwrite = false;
  bool resume = false;
  // The pipeline's own steps, the table's "pipeline" row: --scale,
  // --add-offset, --mask and --quality.
  TableOptions steps;
  std::string dates;
  std::string format;
  std::vector<std::string> creation;
  std::string output_type;
  double output_nodata = 0;
  double output_scale = 1;
  double output_offset = 0;
  std::string header = "auto";
  std::string id = "auto";
  std::int64_t block_rows = 0;
  CLI::Option *output_nodata_option = nullptr;
  CLI::Option *output_scale_option = nullptr;
  CLI::Option *output_offset_option = nullptr;
};

// Adds the input/output options. With for_plot, only those a plot needs.
void add_common_options(CLI::App &sub, CommonOptions &c, bool for_plot = false);

// Reading options, mask and dates from the parsed values; the steps'
// options judged by the table (a mask without quality words, a scale of 0)
// first. Throws UserError.
ReadOptions read_options(const CommonOptions &c);
// The text given to one of the steps' options by its parameter's name
// ("quality", "mask"), "" when not given.
std::string step_text(const CommonOptions &c, const char *name);
RunOptions run_options(const CommonOptions &c);

// Runs op and prints the final line; returns the exit code.
int execute(const Operation &op, const CommonOptions &c, const std::string &name);

// Filter and fit parameters, shared by the single-operation subcommands,
// the pipeline and the plot: an option for each parameter of the table's
// rows (table_options.hpp).
struct SeriesParameters {
  TableOptions options;
  bool library_messages = false;
};

// Adds the options of every filter (or of the one named) and of every fit
// (or of the one named).
void add_filter_options(CLI::App &sub, SeriesParameters &p, const std::string &only = "");
void add_fit_options(CLI::App &sub, SeriesParameters &p, const std::string &only = "");
// The --filter or --fit option choosing a row of the table.
CLI::Option *add_choice_option(CLI::App &sub, const std::string &kind, std::string &value);

// Refuses, in the batch layer's words, a filter or fit that is no row of
// the table, an option given that neither they nor the steps take, options
// of two alternatives, a required option missing, one given without one it
// needs; throws UserError.
void check_choices(const std::string &filter, const std::string &fit, const SeriesParameters &p,
                   const CommonOptions &c);
// Builds a filter or a fit by name ("none" gives null); throws UserError.
std::unique_ptr<SeriesOperation> make_filter(const std::string &name, const SeriesParameters &p);
std::unique_ptr<SeriesOperation> make_fit(const std::string &name, const SeriesParameters &p);

// The season model and cut options (--model, --seasons), their choices the
// table's rows.
void add_season_choices(CLI::App &sub, std::string &model, std::string &seasons);

void add_series_commands(CLI::App &app, Action &action);
void add_code_commands(CLI::App &app, Action &action);
void add_pipeline_command(CLI::App &app, Action &action);
void add_plot_command(CLI::App &app, Action &action);
void add_season_command(CLI::App &app, Action &action);
void add_clean_command(CLI::App &app, Action &action);

}  // namespace ardolin::cli
