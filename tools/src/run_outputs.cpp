/*
 * Checks the outputs of a run before any is created and settles how their values are stored.
 * check_outputs refuses bad names and targets, output_encodings turns the write options into one
 * encoding for each part of the operation, and output_write_options merges an encoding back into
 * the options a writer is created with.
 */
#include "run_outputs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "output_guard.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

// Refuses an output in a folder that does not exist or cannot be written.
void refuse_folder(const std::string &out) {
  const fs::path parent = fs::path(out).parent_path();
  std::error_code ec;
  if (!parent.empty() && !fs::is_directory(parent, ec)) {
    throw UserError(out + ": the folder " + parent.string() + " does not exist");
  }
  // A bare name such as out.tif has an empty parent, which stands for the current folder.
  if (::access(parent.empty() ? "." : parent.c_str(), W_OK) != 0) {
    throw UserError(out + ": cannot write in the folder " +
                    (parent.empty() ? std::string(".") : parent.string()) + ": " +
                    std::strerror(errno));
  }
}

}  // namespace

// The names in outputs must follow the order of op.outputs(), and there may not be more of them,
// because parts is indexed by the same number.
void check_outputs(const std::vector<std::string> &outputs, const RunOptions &o, const Stack &stack,
                   const Operation &op, const std::vector<FileIdentity> &inputs) {
  if (o.output.empty()) throw UserError("-o: no output name given");
  const auto parts = op.outputs();
  for (std::size_t part = 0; part < outputs.size(); ++part) {
    const std::string &out = outputs[part];
    struct stat st {};
    const bool exists = ::stat(out.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      throw UserError(out + ": is a folder; name the output file to write in it");
    }
    // This comes before the test of --overwrite and does not depend on it, so that flag cannot
    // allow an input to be replaced.
    refuse_output_over_inputs(out, inputs);
    if (exists && !o.overwrite) throw UserError(out + ": exists; use --overwrite to replace it");
    refuse_folder(out);
    stack.check_output(out, stack.periods(), parts[part].kind, o.write);
  }
}

std::vector<std::optional<OutputEncoding>> output_encodings(const Operation &op,
                                                            const RunOptions &o,
                                                            const Stack &stack) {
  std::vector<std::optional<OutputEncoding>> all;
  for (const OutputPart &part : op.outputs()) {
    if (stack.is_csv()) {
      // The empty entry keeps the result aligned with op.outputs() by index.
      all.emplace_back();
      continue;
    }
    EncodingRequest r;
    r.type = !o.write.data_type.empty() ? o.write.data_type
                                        : (part.kind == ValueKind::integer ? "Int16" : "Float64");
    r.nodata = o.write.nodata;
    r.scale = o.write.scale;
    r.offset = o.write.offset;
    r.gap_marker_is_missing = op.gap_marker_is_missing();
    all.emplace_back(OutputEncoding(r));
  }
  return all;
}

WriteOptions output_write_options(const Operation &op, const RunOptions &o, std::int64_t block_rows,
                                  const std::optional<OutputEncoding> &encoding) {
  WriteOptions w = o.write;
  w.csv_rows = op.csv_rows();
  w.threads = o.threads;
  w.block_rows = block_rows;
  if (encoding) {
    w.nodata = encoding->nodata();
    // The requested scale and offset give way to those of the encoding, and stay unset when it
    // does not scale. Without an encoding the options pass through as they were given.
    w.scale.reset();
    w.offset.reset();
    if (encoding->scaled()) {
      w.scale = encoding->scale();
      w.offset = encoding->offset();
    }
  }
  return w;
}

}  // namespace ardolin::cli
