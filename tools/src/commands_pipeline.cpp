// pipeline: mask, filter and fit in one pass, without intermediate files.
#include "commands.hpp"

namespace ardolin::cli {

namespace {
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
  sub->add_option("--filter", p.filter, "bise, runavg, savgol or none")->capture_default_str();
  sub->add_option("--fit", p.fit, "gauss, asymgauss, sigmoid or none")->capture_default_str();
  add_filter_options(*sub, p.parameters);
  add_fit_options(*sub, p.parameters);
  sub->callback([&action] {
    action = [] {
      PipelineCommand &c = pipeline();
      refuse_unused_options(c.filter, c.fit, c.parameters);
      auto op = make_chain(make_filter(c.filter, c.parameters), make_fit(c.fit, c.parameters));
      return execute(*op, c.common, "pipeline");
    };
  });
}

}  // namespace ardolin::cli
