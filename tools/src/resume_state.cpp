/*
 * Sets up the outputs of a run inside the journal and works out which blocks need no computing.
 * create_outputs must come first: it sets aside an interrupted run's files and makes the writers
 * that resume_blocks asks about their records. resume_blocks then marks the recorded blocks and,
 * where the output is its own record, copies their strips into the new file until one fails.
 */
#include "resume_state.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "files.hpp"
#include "run_outputs.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

// Bytes of block k's record in the journal.
std::uint64_t record_bytes(const ResumeState &state, const OutputFiles &files,
                           const BlockPlan &plan, std::size_t k) {
  // The size depends on own_record, which must therefore be settled before any record is looked
  // up.
  if (!state.own_record) return plan.payload_bytes(k);
  std::uint64_t all = 0;
  for (const auto &w : files.writers) all += w->record_size(plan.blocks[k]);
  return all;
}

// Takes block k over from the files set aside, checked against its record;
// false when they do not hold it as recorded.
bool take_over_block(const ResumeState &state, const Journal &journal, OutputFiles &files,
                     const BlockPlan &plan, std::size_t k) {
  const std::optional<std::string> record = journal.load(k, record_bytes(state, files, plan, k));
  if (!record) return false;
  std::size_t at = 0;
  for (std::size_t part = 0; part < files.writers.size(); ++part) {
    OutputWriter &writer = *files.writers[part];
    const std::size_t size = writer.record_size(plan.blocks[k]);
    // A record is the writers' parts joined in order, so each part starts where the one before it
    // ended.
    if (!writer.take_over(files.earlier_paths[part], plan.blocks[k],
                          std::string_view(*record).substr(at, size))) {
      return false;
    }
    at += size;
  }
  return true;
}

}  // namespace

std::int64_t ResumeState::already_done() const {
  return static_cast<std::int64_t>(std::count(done.begin(), done.end(), true));
}

void check_journal_space(const std::string &journal, const BlockPlan &plan,
                         const std::vector<bool> &done) {
  const std::uint64_t needed = plan.journal_bytes(done);
  const std::string folder = fs::path(journal).parent_path().string();
  const auto free = free_bytes(folder);
  // When the free space cannot be determined, the run goes ahead.
  if (free && *free < needed) {
    throw UserError(journal + ": the run needs " + format_bytes(needed) +
                    " for its journal of finished blocks, but the disk holding " +
                    (folder.empty() ? std::string(".") : folder) + " has " + format_bytes(*free) +
                    " free");
  }
}

OutputFiles create_outputs(const Journal &journal, const std::vector<std::string> &outputs,
                           const Operation &op, const RunOptions &o, const Stack &stack,
                           const BlockPlan &plan,
                           const std::vector<std::optional<OutputEncoding>> &encodings) {
  OutputFiles files;
  const auto parts = op.outputs();
  for (std::size_t part = 0; part < parts.size(); ++part) {
    // The journal's name keeps the output's extension, as in output-0.tif, because a raster output
    // may choose its format by it.
    const std::string path = journal.file("output-" + std::to_string(part) +
                                          fs::path(outputs[part]).extension().string());
    const std::string earlier = path + ".earlier";
    files.paths.push_back(path);
    files.earlier_paths.push_back(earlier);
    // A file set aside already means a run stopped while taking strips
    // over from it: it still holds them all.
    std::error_code ec;
    if (o.resume && fs::exists(earlier, ec)) {
      fs::remove(path, ec);
    } else if (o.resume && fs::exists(path, ec)) {
      // Unlike the calls above, this rename throws on failure: going on would let create_output
      // write over the strips to be taken over.
      fs::rename(path, earlier);
    }
    const WriteOptions w = output_write_options(op, o, plan.block_rows, encodings[part]);
    files.writers.push_back(stack.create_output(path, plan.bands, parts[part].kind, w));
  }
  return files;
}

void resume_blocks(ResumeState &state, const Journal &journal, OutputFiles &files,
                   const BlockPlan &plan, bool resume) {
  state.own_record = files.writers.size() == 1 && files.writers.front()->keeps_record();
  const std::size_t count = plan.blocks.size();
  for (std::size_t k = 0; k < count; ++k) {
    // At first this only says that the journal has a record of the expected size's block; the
    // strips themselves are checked below.
    state.done[k] = journal.recorded(k, record_bytes(state, files, plan, k));
  }
  if (resume) check_journal_space(journal.path(), plan, state.done);
  bool taking = state.own_record;
  for (std::size_t k = 0; k < count; ++k) {
    // Blocks are taken over only as an unbroken run from the first. If 0, 1, 3 and 4 of five are
    // recorded, 0 and 1 are taken, block 2 ends it, and 3 and 4 are marked not done. For a journal
    // of values, taking starts false, so the flags stay as found and finished is not raised here.
    taking = taking && state.done[k] && take_over_block(state, journal, files, plan, k);
    if (taking) ++state.finished;
    if (state.own_record && !taking) state.done[k] = false;
  }
  if (state.own_record) {
    for (auto &w : files.writers) {
      (void)w->take_record();  // in the journal already
      // Flushed before the files set aside are removed, since those hold the other copy of the
      // strips.
      w->flush();
    }
  }
  // The result is ignored because a new run, or a first resume without outputs, has no such file.
  for (const std::string &p : files.earlier_paths) (void)::unlink(p.c_str());
}

}  // namespace ardolin::cli
