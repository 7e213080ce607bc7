// The block-processing driver every subcommand shares: reads the stack in
// blocks of rows, masks, runs the operation on all cores, keeps each finished
// block in a journal folder beside the output so that an interrupted run can
// be resumed, and writes the outputs atomically at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops.hpp"
#include "run_options.hpp"
#include "user_error.hpp"

namespace ardolin::cli {

struct RunStats {
  std::int64_t pixels = 0;
  std::int64_t blocks_done = 0;  // computed in this run
  std::int64_t blocks_total = 0;
  double seconds = 0.0;
  std::vector<std::string> warnings;  // one line each, such as clipped values
};

// A run ended by SIGINT or SIGTERM between two blocks; what() is the one
// line to show.
class Interrupted : public UserError {
 public:
  Interrupted(const std::string &what, int signal) : UserError(what), signal_(signal) {}
  int signal() const { return signal_; }

 private:
  int signal_;
};

// The output files of an operation: the output name itself for one output,
// NAME_suffix.EXT for several.
std::vector<std::string> output_paths(const std::string &output, const Operation &op);

// Runs op over the input; throws UserError for anything the user can fix,
// Interrupted when a signal ends it.
RunStats run(const Operation &op, const RunOptions &options);

}  // namespace ardolin::cli
