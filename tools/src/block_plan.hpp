// How a run cuts its stack into blocks of rows: as many rows as the memory
// budget holds for every block buffer in flight (the block being computed
// and the one being read, with their quality words, and the outputs of the
// block being computed and of the one being written), whole blocks of the
// storage where that budget holds more than one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ops.hpp"
#include "stack.hpp"

namespace ardolin::cli {

struct BlockPlan {
  std::vector<RowRange> blocks;
  std::int64_t block_rows = 0;      // of every block but the last
  std::int64_t row_values = 0;      // values of a row read: columns x periods
  int bands = 0;                    // values of a pixel in each output
  std::int64_t out_row_values = 0;  // values of a row of each output: columns x bands
  std::size_t outputs = 0;          // the operation's outputs
  std::int64_t buffers = 0;         // block buffers held at a time

  // Bytes of block k's values in the journal, every output's.
  std::uint64_t payload_bytes(std::size_t k) const;
  // Bytes the journal needs for the blocks not done.
  std::uint64_t journal_bytes(const std::vector<bool> &done) const;
};

// block_rows: as --block-rows gives it (0: from memory_budget, in bytes).
BlockPlan plan_blocks(const Stack &stack, const Operation &op, bool with_quality,
                      std::int64_t block_rows, std::int64_t memory_budget);

}  // namespace ardolin::cli
