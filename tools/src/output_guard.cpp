/*
 * Throws when an output path is one of the files read, or lies in a folder that was read, by
 * comparing file identities first for the path itself and then for each parent folder up to the
 * root.
 */
#include "output_guard.hpp"

#include <filesystem>

#include "user_error.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

const FileIdentity *same_as(const FileIdentity &id, const std::vector<FileIdentity> &read) {
  for (const FileIdentity &in : read) {
    if (id.same_file(in)) return &in;
  }
  return nullptr;
}

}  // namespace

void refuse_output_over_inputs(const std::string &out, const std::vector<FileIdentity> &read) {
  if (const auto id = identify(out)) {
    // The message names the input's own path when it differs from the output's normalised one, as
    // with a link.
    if (const FileIdentity *in = same_as(*id, read)) {
      throw UserError(out + ": is an input" +
                      (in->path != fs::absolute(out).lexically_normal().string()
                           ? " (the file " + in->path + " is read for it)"
                           : std::string()) +
                      "; choose another output name");
    }
  }
  // The folders the output's name would be made in, each link resolved.
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet, so folders still to be made
  // are covered.
  const fs::path folder = fs::weakly_canonical(fs::absolute(out).parent_path(), ec);
  if (ec) return;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    if (const auto id = identify(p.string())) {
      if (const FileIdentity *in = same_as(*id, read)) {
        throw UserError(out + ": lies inside " + in->path +
                        ", which is read for the input; choose an output outside it");
      }
    }
    if (p == p.root_path()) break;
  }
}

}  // namespace ardolin::cli
