#include "test_hooks.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace ardolin::cli {

namespace {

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
  RunOptions o = options;
  o.hooks.block_stored = [crash_after, signal_after, signal](std::int64_t stored) {
    if (crash_after >= 0 && stored >= crash_after) std::_Exit(75);
    if (signal_after >= 0 && stored == signal_after) std::raise(signal);
  };
  return o;
}

}  // namespace ardolin::cli
