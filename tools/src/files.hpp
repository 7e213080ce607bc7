// Small file helpers: inputs that must be files, and durable,
// all-or-nothing output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardolin::cli {

// Refuses, with UserError, an input path that names no file or a folder;
// names GDAL reads that are no files (NETCDF:"f.nc":var, /vsizip/...) pass.
void require_readable_file(const std::string &path);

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

// What tells one file's content from another's without reading it: the
// device and inode (the same for every name of the file: symbolic and hard
// links alike), the size, and the modification and change times in
// nanoseconds (the change time cannot be set back by a user, so a rewrite
// followed by touch -r still shows).
struct FileIdentity {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool same_file(const FileIdentity &other) const {
    return device == other.device && inode == other.inode;
  }
  // One line: path, then the figures.
  std::string describe() const;
};

// The identity of the file a path names (following symbolic links); empty
// when there is no such file.
std::optional<FileIdentity> identify(const std::string &path);

// Free bytes for an unprivileged writer on the file system holding folder;
// empty when it cannot be told.
std::optional<std::uint64_t> free_bytes(const std::string &folder);

// A byte count for messages: "1.5 GB", "640 kB", "12 bytes".
std::string format_bytes(std::uint64_t bytes);

}  // namespace ardolin::cli
