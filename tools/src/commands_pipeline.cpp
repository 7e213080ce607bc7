// pipeline: mask, filter and fit in one pass, without intermediate files.
#include "commands.hpp"

namespace ardolin::cli {

namespace {
// Holds what parsing fills in. A step left at "none" becomes a null operation, so a run without
// --filter and --fit adds neither.
struct PipelineCommand {
  CommonOptions common;
  SeriesParameters parameters;
  std::string filter = "none";
  std::string fit = "none";
};
PipelineCommand &pipeline() {
  static PipelineCommand p;
  return p;
}
}  // namespace

void add_pipeline_command(CLI::App &app, Action &action) {
  PipelineCommand &p = pipeline();
  CLI::App *sub = app.add_subcommand(
      "pipeline", "Mask (--quality, --mask), then --filter, then --fit, in one pass");
  add_common_options(*sub, p.common);
  add_choice_option(*sub, "filter", p.filter);
  add_choice_option(*sub, "fit", p.fit);
  add_filter_options(*sub, p.parameters);
  add_fit_options(*sub, p.parameters);
  sub->callback([&action] {
    action = [] {
      PipelineCommand &c = pipeline();
      // The combination is judged before either operation is built, so a conflict between options
      // is reported ahead of single values.
      check_choices(c.filter, c.fit, c.parameters, c.common);
      // Either argument may be null here. The chain stays alive until execute returns.
      auto op = make_chain(make_filter(c.filter, c.parameters), make_fit(c.fit, c.parameters));
      return execute(*op, c.common, "pipeline");
    };
  });
}

}  // namespace ardolin::cli
