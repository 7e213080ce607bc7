/*
 * Turns environment variables into callbacks on a copy of the caller's options, which end, signal
 * or disturb the run at a chosen block.
 */
#include "test_hooks.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ardolin::cli {

namespace {

// An unset variable gives -1, which turns its hook off, since the callbacks act only on counts
// from 0 up.
std::int64_t blocks_of(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr ? std::atoll(v) : -1;
}

}  // namespace

RunOptions with_environment_hooks(const RunOptions &options) {
  const std::int64_t crash_after = blocks_of("ARDOLIN_TEST_CRASH_AFTER_BLOCKS");
  const std::int64_t signal_after = blocks_of("ARDOLIN_TEST_SIGNAL_AFTER_BLOCKS");
  const char *signal_name = std::getenv("ARDOLIN_TEST_SIGNAL");
  const int signal =
      signal_name != nullptr && std::strcmp(signal_name, "TERM") == 0 ? SIGTERM : SIGINT;
  const std::int64_t read_at = blocks_of("ARDOLIN_TEST_BEFORE_READING_BLOCK");
  const std::int64_t run_after = blocks_of("ARDOLIN_TEST_RUN_AFTER_BLOCKS");
  const char *command = std::getenv("ARDOLIN_TEST_RUN");
  const std::string run = command != nullptr ? command : "";
  // The test's command failing means the test is wrong.
  const auto run_command = [run] {
    if (std::system(run.c_str()) != 0) std::_Exit(76);
  };
  RunOptions o = options;
  // Captures by copy, because the callback outlives this function's locals. The crash is tested
  // first: with both counts at 1, the process exits with 75 before a signal is raised.
  o.hooks.block_stored = [=](std::int64_t stored) {
    if (crash_after >= 0 && stored >= crash_after) std::_Exit(75);
    if (signal_after >= 0 && stored == signal_after) std::raise(signal);
    if (run_after >= 0 && stored == run_after && !run.empty()) run_command();
  };
  // Without both a block and a command, before_read stays as the caller set it.
  if (read_at >= 0 && !run.empty()) {
    o.hooks.before_read = [=](std::size_t block) {
      if (static_cast<std::int64_t>(block) == read_at) run_command();
    };
  }
  return o;
}

}  // namespace ardolin::cli
