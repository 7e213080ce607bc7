// An output never takes the place of what the inputs read: it is never one
// of the files read (by device and inode, so that links, the files behind a
// VRT and an archive holding an input count) and never lies inside a folder
// read (a Zarr store), the symbolic links of its folders resolved. (An
// output that is a folder, and so could hold an input, is refused before
// this.)
#pragma once

#include <string>
#include <vector>

#include "files.hpp"

namespace ardolin::cli {

// Throws UserError naming out and the input it would replace or lie inside.
void refuse_output_over_inputs(const std::string &out, const std::vector<FileIdentity> &read);

}  // namespace ardolin::cli
