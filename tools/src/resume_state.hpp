// Where a run starts from: its outputs, written inside the journal while the
// blocks are computed, and the blocks an interrupted run already finished.
// A resumed run writes the outputs anew; the files the interrupted one left
// are kept aside for the strips they hold, and its recorded blocks are taken
// over from them, in order, as far as they hold them as recorded; the rest
// are computed again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "block_plan.hpp"
#include "journal.hpp"
#include "ops.hpp"
#include "output_encoding.hpp"
#include "run_options.hpp"
#include "stack.hpp"

namespace ardolin::cli {

// The outputs being written, one for each of the operation's.
struct OutputFiles {
  std::vector<std::string> paths;          // in the journal
  std::vector<std::string> earlier_paths;  // where an interrupted run's are set aside
  std::vector<std::unique_ptr<OutputWriter>> writers;
};

struct ResumeState {
  std::vector<bool> done;     // blocks the journal holds
  std::int64_t finished = 0;  // blocks in the journal, this run's and earlier ones
  // An output that is its own record (compressed strips, each block in
  // whole strips) leaves the journal a few bytes a block; the others, and
  // operations with several outputs (whose blocks must be taken over from
  // all of them or none), leave it the block's values.
  bool own_record = false;
  std::int64_t already_done() const;
};

// Refuses (UserError) a run whose journal would not fit in the free space
// of the disk holding it: the blocks not done, as values or compressed
// output about as large at most.
void check_journal_space(const std::string &journal, const BlockPlan &plan,
                         const std::vector<bool> &done);

// Creates the outputs in the journal; with resume, the ones an interrupted
// run left there are set aside first.
OutputFiles create_outputs(const Journal &journal, const std::vector<std::string> &outputs,
                           const Operation &op, const RunOptions &o, const Stack &stack,
                           const BlockPlan &plan,
                           const std::vector<std::optional<OutputEncoding>> &encodings);

// Finds the blocks the journal holds and takes over the recorded strips of
// an output that is its own record; the files set aside are then removed.
// state.done has a place for each block; state.finished counts the blocks
// taken over as it goes.
void resume_blocks(ResumeState &state, const Journal &journal, OutputFiles &files,
                   const BlockPlan &plan, bool resume);

}  // namespace ardolin::cli
