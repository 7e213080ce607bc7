// plot: one series before and after the chosen filter and fit.
#include <sstream>

#include "commands.hpp"
#include "plot.hpp"

namespace ardolin::cli {

namespace {
struct PlotCommand {
  CommonOptions common;
  SeriesParameters parameters;
  std::string filter = "none";
  std::string fit = "none";
  std::int64_t row = 0;
  std::string pixel;
  std::string title;
  bool season = false;
  // These two initial names are provisional: add_season_choices replaces them at registration with
  // the table row whose value is 0, if there is one.
  std::string model = "asymgauss";
  std::string seasons = "calendar";
  TableOptions season_options;  // --season-start, --threshold: the table's season row
};
PlotCommand &plot_command() {
  static PlotCommand p;
  return p;
}

// Converts the parsed command into PlotOptions and draws. It does not use run_options, as a plot
// has no blocks, threads or raster output to set.
void run_plot() {
  PlotCommand &c = plot_command();
  PlotOptions o;
  o.inputs = c.common.inputs;
  o.output = c.common.output;
  o.read = read_options(c.common);
  o.quality = step_text(c.common, "quality");
  o.mask = parse_mask(step_text(c.common, "mask"));
  // The dates are passed on as text, unlike in run_options, because the file may hold one row of
  // dates per series and the plotted series decides which row counts.
  o.dates = c.common.dates;
  o.season = c.season;
  o.season_model = ardolin_batch_op_number(table_row("model", c.model), ARDOLIN_OP_VALUE);
  o.season_cut = ardolin_batch_op_number(table_row("seasons", c.seasons), ARDOLIN_OP_VALUE);
  // The season options as given (judged by the table), else their defaults.
  const auto value = [&c](const char *name) {
    // The result of find is used without a null test, so name must be one of the two spellings
    // registered in add_plot_command.
    const TableOption &option = *c.season_options.find(name);
    const auto [row, index] = option.parameters.front();
    if (!option.given()) return ardolin_batch_op_parameter(row, index)->default_value;
    const int status = ardolin_batch_op_check_value(row, index, option.number());
    if (status != ARDOLIN_BATCH_OK) {
      throw UserError(option.name + " " + option.shown() + ": " +
                      ardolin_batch_status_text(status));
    }
    return option.number();
  };
  o.season_start = static_cast<int>(value("--season-start"));
  o.season_threshold = value("--threshold");
  o.overwrite = c.common.overwrite;
  o.title = c.title;
  o.row = c.row;
  // --pixel takes precedence over --row, since reading it overwrites the row set just above.
  if (!c.pixel.empty()) {
    std::istringstream in(c.pixel);
    char comma = 0;
    // The whole text must be consumed: "10,4" gives row 10 and column 4, while "10;4", "10," and
    // "10,4x" are refused.
    if (!(in >> o.row >> comma >> o.col) || comma != ',' || !in.eof()) {
      throw UserError("--pixel must be ROW,COLUMN, for example 10,4");
    }
  }
  check_choices(c.filter, c.fit, c.parameters, c.common);
  const auto filter = make_filter(c.filter, c.parameters);
  const auto fit = make_fit(c.fit, c.parameters);
  // plot_series gets plain pointers, null for a step set to "none". The owners above keep the
  // operations alive during the call.
  plot_series(filter.get(), c.filter, fit.get(), c.fit, o);
}
}  // namespace

void add_plot_command(CLI::App &app, Action &action) {
  PlotCommand &p = plot_command();
  CLI::App *sub = app.add_subcommand(
      "plot", "Draw one series before and after --filter and --fit to a PNG or SVG");
  add_common_options(*sub, p.common, true);
  // This replaces the shared help text, so it must follow add_common_options; get_option throws
  // for an option not yet registered.
  sub->get_option("--dates")->description(
      "Date of each period (the time axis in dates): a comma-separated list, a file with one a "
      "line, or a table of one row of dates per series, the row of the plotted series taken (as "
      "tools/example/real_data.py writes them); YYMMDD, YYYYMMDD or YYYY-MM-DD");
  sub->add_option("--row", p.row, "CSV row (from 0)")->capture_default_str();
  sub->add_option("--pixel", p.pixel, "Raster pixel ROW,COLUMN (from 0)");
  sub->add_option("--title", p.title, "Plot title");
  add_choice_option(*sub, "filter", p.filter);
  add_choice_option(*sub, "fit", p.fit);
  sub->add_flag(
      "--season", p.season,
      "Draw each season's refined curve (ardolin season) and mark sos, pos and eos; needs --dates");
  add_season_choices(*sub, p.model, p.seasons);
  // Of the season row's options, these two are registered, and run_plot looks them up by the same
  // spellings. Keep both places in step.
  p.season_options.add(*sub, {table_row("season", "season")}, {"--season-start", "--threshold"});
  add_filter_options(*sub, p.parameters);
  add_fit_options(*sub, p.parameters);
  sub->callback([&action] {
    action = [] {
      run_plot();
      return 0;
    };
  });
}

}  // namespace ardolin::cli
