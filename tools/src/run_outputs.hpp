// The outputs of a run, checked before the first block is computed, and how
// each one's values are stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files.hpp"
#include "ops.hpp"
#include "output_encoding.hpp"
#include "run_options.hpp"
#include "stack.hpp"

namespace ardolin::cli {

// Every output is checked: a name, not a folder, in a folder that exists,
// not an existing file unless --overwrite, never one of the files read for
// the inputs nor inside a folder read (output_guard.hpp), and a format,
// creation options and data type that can be written. Throws UserError.
void check_outputs(const std::vector<std::string> &outputs, const RunOptions &o, const Stack &stack,
                   const Operation &op, const std::vector<FileIdentity> &inputs);

// How each output's values are stored (raster outputs only; none for CSV).
// Throws UserError for a data type that cannot hold them.
std::vector<std::optional<OutputEncoding>> output_encodings(const Operation &op,
                                                            const RunOptions &o,
                                                            const Stack &stack);

// What an output is created with: the run's write options, its layout of
// CSV rows, its thread count and block height, and its encoding's nodata,
// scale and offset.
WriteOptions output_write_options(const Operation &op, const RunOptions &o, std::int64_t block_rows,
                                  const std::optional<OutputEncoding> &encoding);

}  // namespace ardolin::cli
