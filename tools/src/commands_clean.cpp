// clean: removes the journal of an unfinished run that is no longer wanted.
#include <cstdio>

#include "commands.hpp"
#include "journal.hpp"

namespace ardolin::cli {

namespace {
std::string &clean_output() {
  static std::string output;
  return output;
}
}  // namespace

void add_clean_command(CLI::App &app, Action &action) {
  CLI::App *sub = app.add_subcommand(
      "clean", "Remove OUT.partial, the journal an unfinished run writing OUT left behind");
  sub->add_option("output", clean_output(), "The output the unfinished run was writing (its -o)")
      ->required();
  sub->callback([&action] {
    action = [] {
      const std::size_t blocks = clean_journal(clean_output());
      std::fprintf(stderr, "ardolin clean: removed %s (%zu finished blocks)\n",
                   Journal::path_for(clean_output()).c_str(), blocks);
      return 0;
    };
  });
}

}  // namespace ardolin::cli
