// Small file helpers for durable, all-or-nothing output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ardolin::cli {

// Reads a whole file; false when it cannot be opened or read.
bool read_file(const std::string &path, std::string &text);

// Writes data to path and flushes it to the disk (fsync) before returning.
// Throws std::runtime_error naming the path on failure.
void write_file_durably(const std::string &path, std::string_view data);

// The same for data in several pieces, written one after the other.
void write_file_durably(const std::string &path, const std::vector<std::string_view> &pieces);

// Renames from to to (replacing to) and flushes the folder holding them.
void rename_durably(const std::string &from, const std::string &to);

// Flushes a folder's entries to the disk.
void sync_folder(const std::string &folder);

}  // namespace ardolin::cli
