// What a run reads: the stack, its quality words, and the identity of every
// file behind them, checked against each other and against the operation
// before anything is written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files.hpp"
#include "ops.hpp"
#include "run_options.hpp"
#include "stack.hpp"
#include "user_error.hpp"

namespace ardolin::cli {

struct RunInputs {
  std::unique_ptr<Stack> stack;
  std::unique_ptr<Stack> quality;   // null without --quality
  std::vector<FileIdentity> files;  // every file read for them, each once
  // Files read before the run (the dates file): never an output, but not
  // read again, so not watched for changes.
  std::vector<FileIdentity> read_before;
};

// Opens the inputs of a run. Throws UserError for inputs that cannot be
// read, a quality stack or dates that do not match the values, --quality
// and --mask without each other or on codes, series the operation cannot
// take, and a negative thread count.
RunInputs open_inputs(const Operation &op, const RunOptions &o);

// Every file and folder read for the stacks (each name GDAL opens and the
// files behind it, files_behind.hpp), each once, with its identity.
std::vector<FileIdentity> input_identities(const Stack &stack, const Stack *quality);

// An input whose identity now differs from the one recorded when the run
// opened it: rewritten, replaced or removed while the run read it.
class InputChanged : public UserError {
 public:
  explicit InputChanged(const std::string &path)
      : UserError(path +
                  ": changed during the run (its size, modification or change time "
                  "differs, or it was replaced or removed)"),
        path_(path) {}
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Throws InputChanged for the first of files whose identity differs now.
void check_unchanged(const std::vector<FileIdentity> &files);

}  // namespace ardolin::cli
