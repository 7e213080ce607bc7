// The read, compute and write stages of a run, overlapping: the next block
// is read while this one is computed on the batch layer's pool, and the
// previous one is stored in the journal and written meanwhile (threads.hpp).
// Reads and writes through GDAL take turns (GDAL shares one block cache
// among its files, and a read must not write out parts of an output at a
// moment that depends on timing); all overlap with the computation. Two
// buffers of each kind take turns, reused block after block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "block_plan.hpp"
#include "journal.hpp"
#include "ops.hpp"
#include "output_encoding.hpp"
#include "progress.hpp"
#include "resume_state.hpp"
#include "run_inputs.hpp"
#include "run_options.hpp"
#include "stack.hpp"

namespace ardolin::cli {

// What the stages work on, all of it the run's.
struct PipelineParts {
  const Operation &op;
  const RunOptions &options;
  const Stack &stack;
  const Stack *quality;  // null without --quality
  // Every file read for the stacks, as the run opened them: checked after
  // each block is read (run_inputs.hpp).
  const std::vector<FileIdentity> &inputs;
  const BlockPlan &plan;
  const std::vector<std::optional<OutputEncoding>> &encodings;
  std::vector<std::unique_ptr<OutputWriter>> &writers;
  Journal &journal;
  ResumeState &state;  // the blocks done; counts the finished ones
};

class BlockPipeline {
 public:
  // Shows the progress from the blocks already done.
  explicit BlockPipeline(const PipelineParts &parts);
  BlockPipeline(const BlockPipeline &) = delete;
  BlockPipeline &operator=(const BlockPipeline &) = delete;

  // Computes, stores and writes every block not taken over. Returns 0 once
  // all are stored, or the signal (SIGINT, SIGTERM) that ended the run
  // early, once the block in hand is stored. Throws what a stage throws;
  // the others are then waited for.
  int run();

  std::int64_t blocks_done() const { return blocks_done_; }  // computed in this run
  // Of each output: values clipped to the range of its data type.
  const std::vector<Clipped> &clipped() const { return clipped_; }

 private:
  using Outputs = std::vector<std::vector<double>>;
  struct Input {
    std::vector<double> values;
    std::vector<double> words;
  };

  std::future<void> size_buffers();
  std::size_t next_to_compute(std::size_t from) const;
  void start_reading(std::size_t k);
  void read_block(std::size_t k, Input &in);
  bool load_stored(std::size_t k, Outputs &outs);
  void compute_block(std::size_t k, Outputs &outs);
  void compute(std::size_t k, Input &in, Outputs &outs);
  void start_writing(std::size_t k, Outputs &outs, bool computed);
  void store_and_write(std::size_t k, Outputs &outs, bool computed);
  void encode(std::size_t k, Outputs &outs);
  void record(std::size_t k, bool computed);
  void stored(std::size_t k, bool computed);
  void finish_stages();

  PipelineParts p_;
  Progress progress_;
  std::vector<std::pair<double, double>> scales_;
  // One scale for the whole stack goes to the batch layer with the stored
  // values; periods of different scales are scaled here first.
  bool uniform_;
  bool writes_use_gdal_;
  std::mutex io_;
  Input inputs_[2];
  Outputs outputs_[2];
  std::vector<Clipped> clipped_;
  std::int64_t blocks_done_ = 0;
  std::size_t reads_ = 0;
  std::size_t reading_block_;  // the block being read; blocks.size() for none
  Input *reading_into_ = nullptr;
  // The stages in flight, waited for when the pipeline ends (the writing
  // stage first: it starts the recording one).
  std::future<void> recording_;  // of the last block written
  std::future<void> reading_;
  std::future<void> writing_;
};

}  // namespace ardolin::cli
