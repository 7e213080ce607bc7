// What a run reads: the stack, its quality words, and the identity of every
// file behind them, checked against each other and against the operation
// before anything is written.
#pragma once

#include <memory>
#include <vector>

#include "files.hpp"
#include "ops.hpp"
#include "run_options.hpp"
#include "stack.hpp"

namespace ardolin::cli {

struct RunInputs {
  std::unique_ptr<Stack> stack;
  std::unique_ptr<Stack> quality;   // null without --quality
  std::vector<FileIdentity> files;  // every file read for them, each once
};

// Opens the inputs of a run. Throws UserError for inputs that cannot be
// read, a quality stack or dates that do not match the values, --quality
// and --mask without each other or on codes, series the operation cannot
// take, and a negative thread count.
RunInputs open_inputs(const Operation &op, const RunOptions &o);

}  // namespace ardolin::cli
