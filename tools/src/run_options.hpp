// What a run of the block-processing driver is asked to do (run.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ops.hpp"
#include "stack.hpp"

namespace ardolin::cli {

// Points where a test may step into a run, to end it at a known block as a
// power cut or a user pressing Ctrl-C would. The command sets none; its test
// build sets them from the environment (test_hooks.hpp).
struct RunHooks {
  // Called once each block computed in this run is durably stored in the
  // journal, on the thread that stored it, with the count of such blocks.
  std::function<void(std::int64_t blocks_stored)> block_stored;
  // Called before block `block` (from 0) is read, on the thread reading it,
  // while no other thread reads the inputs.
  std::function<void(std::size_t block)> before_read;
};

struct RunOptions {
  std::vector<std::string> inputs;
  std::string output;
  ReadOptions read;
  WriteOptions write;
  std::string quality;  // quality stack, same shape as the input
  Mask mask;
  std::vector<int> dates;  // day number of each period (dates.hpp; empty: not given)
  std::string dates_file;  // the file the dates were read from (empty: none)
  int threads = 0;         // 0: every core
  bool quiet = false;
  bool overwrite = false;
  bool resume = false;
  std::int64_t block_rows = 0;               // 0: from the memory budget
  std::int64_t memory_budget = 128LL << 20;  // bytes of block buffers
  RunHooks hooks;
};

}  // namespace ardolin::cli
