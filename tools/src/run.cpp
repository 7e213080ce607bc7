#include "run.hpp"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <new>

#include "block_pipeline.hpp"
#include "block_plan.hpp"
#include "files.hpp"
#include "journal.hpp"
#include "resume_state.hpp"
#include "run_description.hpp"
#include "run_inputs.hpp"
#include "run_outputs.hpp"
#include "signal_guard.hpp"
#include "threads.hpp"
#ifdef ARDOLIN_TEST_HOOKS
#include "test_hooks.hpp"
#endif

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

// What a run is set to do once its inputs and outputs are checked.
struct RunSetup {
  RunInputs in;
  std::vector<std::string> outputs;
  std::vector<std::optional<OutputEncoding>> encodings;
  BlockPlan plan;
};

// Every input and output checked before anything is computed.
RunSetup set_up(const Operation &op, const RunOptions &o) {
  RunSetup s;
  s.in = open_inputs(op, o);
  s.outputs = output_paths(o.output, op);
  std::vector<FileIdentity> read = s.in.files;
  read.insert(read.end(), s.in.read_before.begin(), s.in.read_before.end());
  check_outputs(s.outputs, o, *s.in.stack, op, read);
  s.encodings = output_encodings(op, o, *s.in.stack);
  s.plan = plan_blocks(*s.in.stack, op, s.in.quality != nullptr, o.block_rows, o.memory_budget);
  return s;
}

// The outputs as they are after an unfinished run: unchanged, or none.
std::string outputs_left(const RunSetup &s) {
  std::error_code ec;
  std::string existing;
  for (const std::string &out : s.outputs) {
    if (fs::exists(out, ec)) existing += (existing.empty() ? "" : ", ") + out;
  }
  return existing.empty() ? std::string("no output was written")
                          : existing + (s.outputs.size() > 1 ? " are" : " is") + " unchanged";
}

// What is left of an unfinished run, for its last line.
std::string kept(const RunSetup &s, const ResumeState &state, const Journal &journal) {
  return outputs_left(s) + "; " + std::to_string(state.finished) + " of " +
         std::to_string(s.plan.blocks.size()) + " blocks are done and kept in " + journal.path() +
         ": the same command with --resume continues the run";
}

// The last line of a run whose input changed under it: the blocks done were
// read from the input as it was, so a resume would refuse them.
std::string kept_after_change(const RunSetup &s, const ResumeState &state, const Journal &journal) {
  return outputs_left(s) + "; " + std::to_string(state.finished) + " of " +
         std::to_string(s.plan.blocks.size()) + " blocks, read before the change, are kept in " +
         journal.path() + ": run again without --resume to start from the input as it is now";
}

// The blocks a run computed, and the values it clipped in each output.
struct Written {
  std::int64_t blocks_done = 0;
  std::vector<Clipped> clipped;
};

// Computes every block into the outputs in the journal, then renames them
// into place.
Written write_outputs(const Operation &op, const RunOptions &o, const RunSetup &s, Journal &journal,
                      ResumeState &state) {
  OutputFiles files = create_outputs(journal, s.outputs, op, o, *s.in.stack, s.plan, s.encodings);
  resume_blocks(state, journal, files, s.plan, o.resume);
  BlockPipeline pipeline({op, o, *s.in.stack, s.in.quality.get(), s.in.files, s.plan, s.encodings,
                          files.writers, journal, state});
  if (const int sig = pipeline.run(); sig != 0) {
    throw Interrupted(std::string(sig == SIGINT ? "interrupted (SIGINT)" : "stopped (SIGTERM)") +
                          ": " + kept(s, state, journal),
                      sig);
  }
  for (auto &writer : files.writers) writer->finish();
  files.writers.clear();
  // Every block was read from the inputs as they were when the run opened
  // them, or the outputs stay in the journal.
  check_unchanged(s.in.files);
  for (std::size_t part = 0; part < files.paths.size(); ++part) {
    rename_durably(files.paths[part], s.outputs[part]);
  }
  return {pipeline.blocks_done(), pipeline.clipped()};
}

// One line for each output with values clipped to its data type's range.
std::vector<std::string> clipping_warnings(const RunSetup &s, const std::vector<Clipped> &clipped) {
  std::vector<std::string> warnings;
  for (std::size_t part = 0; part < clipped.size(); ++part) {
    if (clipped[part].count == 0) continue;
    warnings.push_back(s.outputs[part] + ": " + std::to_string(clipped[part].count) +
                       " values outside " + s.encodings[part]->describe_range() +
                       " were stored as the nearest value it holds (the first in row " +
                       std::to_string(clipped[part].first) + ")");
  }
  return warnings;
}

RunStats run_blocks(const Operation &op, const RunOptions &o) {
  const auto start = std::chrono::steady_clock::now();
  const RunSetup s = set_up(op, o);
  ResumeState state;
  state.done.assign(s.plan.blocks.size(), false);
  // The blocks still to store must fit beside the journal: checked before
  // it is made for a new run, and once the finished blocks are known for a
  // resumed one.
  if (!o.resume) check_journal_space(Journal::path_for(o.output), s.plan, state.done);
  // Until here a signal ends the run at once: nothing has been written.
  const SignalGuard signals;
  Journal journal(o.output, s.in.files, o.resume,
                  describe_run(op, o, *s.in.stack, s.plan.block_rows, s.plan.outputs));
  RunStats stats;
  stats.pixels = s.in.stack->pixels();
  stats.blocks_total = static_cast<std::int64_t>(s.plan.blocks.size());
  Written written;
  try {
    written = write_outputs(op, o, s, journal, state);
  } catch (const Interrupted &) {
    throw;
  } catch (const InputChanged &e) {
    throw UserError(std::string(e.what()) + ": " + kept_after_change(s, state, journal));
  } catch (const std::bad_alloc &) {
    if (state.finished == 0 && journal.finished_count() == 0) journal.remove();
    const std::int64_t rows = s.plan.block_rows;
    throw UserError(s.in.stack->name() + ": not enough memory for blocks of " +
                    std::to_string(rows) + " rows (" +
                    format_bytes(static_cast<std::uint64_t>(rows * s.plan.row_values) * 8) +
                    " each, " + std::to_string(s.plan.buffers) +
                    " at a time); a smaller --block-rows needs less");
  } catch (const std::exception &e) {
    if (state.finished == 0 && journal.finished_count() == 0) {
      journal.remove();
      throw UserError(e.what());
    }
    throw UserError(std::string(e.what()) + "; " + kept(s, state, journal));
  }
  journal.remove();
  stats.blocks_done = written.blocks_done;
  stats.warnings = clipping_warnings(s, written.clipped);
  if (o.threads > kMaxThreads) {
    stats.warnings.push_back("--threads " + std::to_string(o.threads) + " is taken as " +
                             std::to_string(kMaxThreads) + ": a run computes on at most " +
                             std::to_string(kMaxThreads) + " threads");
  }
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return stats;
}

}  // namespace

std::vector<std::string> output_paths(const std::string &output, const Operation &op) {
  const std::vector<OutputPart> parts = op.outputs();
  if (parts.size() == 1) return {output};
  const fs::path p(output);
  std::vector<std::string> paths;
  for (const OutputPart &part : parts) {
    fs::path q = p.parent_path() / (p.stem().string() + "_" + part.suffix + p.extension().string());
    paths.push_back(q.string());
  }
  return paths;
}

RunStats run(const Operation &op, const RunOptions &options) {
#ifdef ARDOLIN_TEST_HOOKS
  // The test build of the command takes its hooks from the environment.
  if (!options.hooks.block_stored) return run_blocks(op, with_environment_hooks(options));
#endif
  return run_blocks(op, options);
}

}  // namespace ardolin::cli
