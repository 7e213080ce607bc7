// A run's description apart from its inputs, as its journal keeps it: a
// resumed run must match it line for line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ops.hpp"
#include "run_options.hpp"
#include "stack.hpp"

namespace ardolin::cli {

// The operation and its parameters, the mask, each period's scale and
// offset, the stack's shape, the block height, the count of outputs and
// how they are stored.
std::string describe_run(const Operation &op, const RunOptions &o, const Stack &stack,
                         std::int64_t block_rows, std::size_t outputs);

}  // namespace ardolin::cli
