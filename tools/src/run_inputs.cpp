/*
 * Opens what a run reads and checks that its parts fit together, then later tells whether the
 * files behind them have changed. open_inputs opens the value stack first, because the quality
 * words, the dates and the operation are checked against its shape. It then records identities
 * through input_identities. check_unchanged takes such a list and identifies the same paths again.
 */
#include "run_inputs.hpp"

#include <filesystem>
#include <set>
#include <utility>

#include "files_behind.hpp"
#include "open_stack.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

// The quality words, raw, of the same shape as the values.
std::unique_ptr<Stack> open_quality(const RunOptions &o, const Stack &stack) {
  ReadOptions qread = o.read;
  qread.raw = true;
  // Raw reads ignore scaling, but a stack also reports its scale and offset through scales().
  // Clearing both keeps the values' overrides off the quality words.
  qread.scale.reset();
  qread.offset.reset();
  std::unique_ptr<Stack> quality = open_stack({o.quality}, qread);
  if (quality->rows() != stack.rows() || quality->cols() != stack.cols()) {
    throw UserError(o.quality + ": " + std::to_string(quality->cols()) + " x " +
                    std::to_string(quality->rows()) + " but " + stack.name() + " is " +
                    std::to_string(stack.cols()) + " x " + std::to_string(stack.rows()) +
                    ": the quality and the values differ in size");
  }
  if (quality->periods() != stack.periods()) {
    throw UserError(o.quality + ": " + std::to_string(quality->periods()) + " periods but " +
                    stack.name() + " has " + std::to_string(stack.periods()));
  }
  return quality;
}

}  // namespace

// A file is known by its device and inode, so one reached under several names, or shared by values
// and quality, is kept once under the first name met. Names that identify gives nothing for are
// skipped.
std::vector<FileIdentity> input_identities(const Stack &stack, const Stack *quality) {
  std::vector<FileIdentity> all;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  const auto add = [&](const Stack &s) {
    for (const std::string &name : s.files()) {
      for (const std::string &f : files_behind(name)) {
        auto id = identify(f);
        if (!id || !seen.insert({id->device, id->inode}).second) continue;
        // check_unchanged looks the file up by this path later, so it must not depend on the
        // working directory.
        id->path = fs::absolute(f).lexically_normal().string();
        all.push_back(*id);
      }
    }
  };
  add(stack);
  if (quality != nullptr) add(*quality);
  return all;
}

void check_unchanged(const std::vector<FileIdentity> &files) {
  for (const FileIdentity &recorded : files) {
    const auto now = identify(recorded.path);
    // A file that can no longer be identified counts as changed, as does a different file put
    // under the same name.
    if (!now || !now->same_file(recorded) || now->size != recorded.size ||
        now->modified_ns != recorded.modified_ns || now->changed_ns != recorded.changed_ns) {
      throw InputChanged(recorded.path);
    }
  }
}

RunInputs open_inputs(const Operation &op, const RunOptions &o) {
  RunInputs in;
  // Series operations get stored values with NaN where missing, and scale,
  // mask, filter and fit them in one call of the batch layer.
  ReadOptions read = o.read;
  read.raw = true;
  in.stack = open_stack(o.inputs, read);
  const Stack &stack = *in.stack;
  const int n = stack.periods();
  if (op.codes() && (!o.quality.empty() || o.mask.any())) {
    throw UserError("--quality and --mask apply to index values, not to " + op.describe());
  }
  // A mask and its quality words come together: the table's check of the
  // options (read_options) refused one without the other.
  if (!o.quality.empty() && o.mask.any()) in.quality = open_quality(o, stack);
  if (!o.dates.empty() && o.dates.size() != static_cast<std::size_t>(n)) {
    throw UserError(stack.name() + ": " + std::to_string(n) +
                    (stack.is_csv() ? " values a row" : " bands") + " but " +
                    std::to_string(o.dates.size()) + " dates: the bands do not match the dates");
  }
  op.check(n);
  if (o.threads < 0) throw UserError("--threads must be 0 (every core) or more");
  // This must follow the opening of the quality stack, whose files would otherwise be missing from
  // the list.
  in.files = input_identities(stack, in.quality.get());
  if (!o.dates_file.empty()) {
    if (auto id = identify(o.dates_file)) {
      id->path = fs::absolute(o.dates_file).lexically_normal().string();
      in.read_before.push_back(*id);
    }
  }
  return in;
}

}  // namespace ardolin::cli
