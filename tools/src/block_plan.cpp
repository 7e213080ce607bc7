/*
 * Turns the size of a stack and a memory budget into consecutive row ranges that cover each row
 * once, and derives from them the bytes the journal takes.
 */
#include "block_plan.hpp"

#include <algorithm>

namespace ardolin::cli {

std::uint64_t BlockPlan::payload_bytes(std::size_t k) const {
  return static_cast<std::uint64_t>(blocks[k].count * out_row_values) * 8 * outputs;
}

std::uint64_t BlockPlan::journal_bytes(const std::vector<bool> &done) const {
  std::uint64_t all = 0;
  for (std::size_t k = 0; k < blocks.size(); ++k) all += done[k] ? 0 : payload_bytes(k) + 64;
  return all;
}

BlockPlan plan_blocks(const Stack &stack, const Operation &op, bool with_quality,
                      std::int64_t block_rows, std::int64_t memory_budget) {
  BlockPlan plan;
  const int n = stack.periods();
  plan.outputs = op.outputs().size();
  plan.row_values = stack.cols() * n;
  plan.bands = op.output_bands(n);
  plan.out_row_values = stack.cols() * plan.bands;
  plan.buffers = 2 + 2 * static_cast<std::int64_t>(plan.outputs) + (with_quality ? 2 : 0);
  if (block_rows <= 0) {
    // The larger of the input and output rows counts for every buffer: 288000 bytes, 4 buffers and
    // a budget of 256000000 give 222 rows.
    block_rows = std::max<std::int64_t>(
        1, memory_budget / (std::max(plan.row_values, plan.out_row_values) * 8 * plan.buffers));
    const std::int64_t natural = stack.natural_block_rows();
    // With natural blocks of 100 rows, 222 becomes 200; a smaller count stays, since rounding
    // would give 0.
    if (block_rows > natural) block_rows -= block_rows % natural;
  }
  plan.block_rows = std::min(block_rows, stack.rows());
  for (std::int64_t r = 0; r < stack.rows(); r += plan.block_rows) {
    plan.blocks.push_back({r, std::min(plan.block_rows, stack.rows() - r)});
  }
  return plan;
}

}  // namespace ardolin::cli
