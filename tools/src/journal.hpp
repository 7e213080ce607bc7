// The journal of a run: a folder OUT.partial beside the output holding the
// run's description, every finished block and the outputs being written,
// so that an interrupted run can be resumed and a finished one renamed into
// place whole.
//
// The folder is the command's own: it carries a marker file that only the
// command writes, and anything else of that name is refused and left as it
// is. A run holds an exclusive lock on a file inside it for its whole
// length, so a second run writing the same output refuses at once. The
// description records the identity of every file read for the inputs; a
// resume is refused when any of them changed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "journal_format.hpp"

namespace ardolin::cli {

class Journal {
 public:
  // The journal folder of output OUT (as given to -o).
  static std::string path_for(const std::string &output);

  // Opens the journal of output for a run, creating it, or taking over the
  // one an earlier run left: its finished blocks are used with resume, and
  // dropped (the command's own files only) without it. inputs: every file
  // the run reads. parameters: the run's description apart from its inputs.
  // Throws UserError for a folder that is not a journal, one without the
  // marker, a locked one, an input inside it, or a resume whose parameters
  // or inputs differ.
  Journal(const std::string &output, const std::vector<FileIdentity> &inputs, bool resume,
          const std::string &parameters);
  ~Journal();
  Journal(const Journal &) = delete;
  Journal &operator=(const Journal &) = delete;

  const std::string &path() const { return path_; }
  // A file in the journal.
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Whether this run created the folder (rather than taking one over).
  bool created() const { return created_; }
  // Blocks the index records as finished (resumed runs only).
  std::size_t finished_count() const { return finished_.size(); }
  bool recorded(std::uint64_t block, std::uint64_t length) const;

  // Block `block`'s payload when its file matches the index; empty when it
  // does not (it is then computed again).
  std::optional<std::string> load(std::uint64_t block, std::uint64_t length) const;
  // Stores a finished block durably: the file, then its index record.
  void store(std::uint64_t block, const std::vector<std::string_view> &pieces);

  // Removes the journal after a finished run (the command's files only; a
  // folder holding anything else stays).
  void remove();

 private:
  std::string path_;
  int lock_fd_ = -1;
  int index_fd_ = -1;
  bool created_ = false;
  std::map<std::uint64_t, journal::BlockRecord> finished_;
};

// `ardolin clean OUT`: removes the journal of an unfinished run writing OUT
// that is no longer wanted; returns the number of finished blocks it held.
// Throws UserError (and removes nothing) for anything that is not a journal
// of the command, a journal a run holds, or one holding files the command
// did not write.
std::size_t clean_journal(const std::string &output);

}  // namespace ardolin::cli
