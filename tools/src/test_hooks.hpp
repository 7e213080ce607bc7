// The hooks of the command's test build (compiled with ARDOLIN_TEST_HOOKS;
// the command itself has none), read from the environment so that the
// end-to-end tests can end a run at a known block:
//
//   ARDOLIN_TEST_CRASH_AFTER_BLOCKS=K   ends the process abruptly (exit 75,
//                                       no cleanup) once K blocks computed
//                                       in the run are stored, as a power
//                                       cut would end it;
//   ARDOLIN_TEST_SIGNAL_AFTER_BLOCKS=K  sends the process SIGINT then, as a
//                                       user pressing Ctrl-C would
//                                       (SIGTERM with ARDOLIN_TEST_SIGNAL=TERM);
//   ARDOLIN_TEST_RUN=COMMAND with       runs the shell command COMMAND
//   ARDOLIN_TEST_BEFORE_READING_BLOCK=K before block K (from 0) is read,
//                                       while nothing reads the inputs, or
//   ARDOLIN_TEST_RUN_AFTER_BLOCKS=K     once K blocks computed in the run
//                                       are stored: to change an input
//                                       mid-run (exit 76 if it fails).
#pragma once

#include "run_options.hpp"

namespace ardolin::cli {

// The options with hooks set from the environment (hooks that do nothing
// where it sets none).
RunOptions with_environment_hooks(const RunOptions &options);

}  // namespace ardolin::cli
