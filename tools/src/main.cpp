// ardolin: the library's filters, fits and decoders over CSV tables and
// raster stacks, on every core.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>

#include "ardolin/batch_version.h"
#include "commands.hpp"

namespace {

int run_command(int argc, char **argv) {
  using namespace ardolin::cli;
  CLI::App app{"ardolin: filters, fits and decoders for vegetation-index time series stacks"};
  app.require_subcommand(1);
  // The version of the batch library the command runs with.
  app.set_version_flag("--version", std::string("ardolin ") + ardolin_batch_version());
  Action action;
  add_series_commands(app, action);
  add_code_commands(app, action);
  add_pipeline_command(app, action);
  add_plot_command(app, action);
  add_season_command(app, action);
  add_clean_command(app, action);
  // A first word that is no subcommand is named, with the ones there are.
  std::string known;
  bool found = false;
  for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
    known += (known.empty() ? "" : ", ") + sub->get_name();
    found = found || (argc > 1 && sub->get_name() == argv[1]);
  }
  if (argc > 1 && argv[1][0] != '-' && !found) {
    std::fprintf(stderr, "ardolin: unknown subcommand '%s' (one of %s; see ardolin --help)\n",
                 argv[1], known.c_str());
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp &e) {
    return app.exit(e);
  } catch (const CLI::Success &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::fprintf(stderr, "ardolin: %s (see ardolin --help)\n", e.what());
    return 2;
  }
  try {
    return action ? action() : 2;
  } catch (const Interrupted &e) {
    std::fprintf(stderr, "ardolin: %s\n", e.what());
    return 128 + e.signal();
  } catch (const std::bad_alloc &) {
    std::fputs("ardolin: not enough memory\n", stderr);
    return 1;
  } catch (const UserError &e) {
    std::fprintf(stderr, "ardolin: %s\n", e.what());
    return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "ardolin: %s\n", e.what());
    return 1;
  }
}

// Uncompressed inputs are read through a mapping of the file: one that
// another program cuts short during the run raises SIGBUS where a read
// would have failed. The run then ends with one line, as for a failed read;
// its journal already holds every finished block.
extern "C" void on_bus_error(int /*sig*/) {
  static const char kText[] =
      "ardolin: a file being read was cut short by another program (bus error)\n";
  (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  ::_exit(1);
}

void catch_bus_errors() {
  struct sigaction sa {};
  sa.sa_handler = on_bus_error;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  // Block buffers come from and go back to the system whole, so that memory
  // stays at what the blocks in flight need however long the run.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  catch_bus_errors();
  try {
    return run_command(argc, argv);
  } catch (...) {
    std::fputs("ardolin: unexpected failure\n", stderr);
    return 1;
  }
}
