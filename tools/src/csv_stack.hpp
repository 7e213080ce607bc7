// A CSV table as a stack, one series per row: read in blocks of rows and
// written as a table of the same header and ids.
#pragma once

#include <memory>
#include <string>

#include "stack.hpp"

namespace ardolin::cli {

// Opens the CSV table at path, checking every record before anything is
// computed. Throws UserError naming the file.
std::unique_ptr<Stack> open_csv(const std::string &path, const ReadOptions &options);

}  // namespace ardolin::cli
