/*
 * Keeps a run's finished blocks on disk so that a later run can take them up. The constructor
 * classifies whatever holds the journal's name, creates or locks the folder, then either reads
 * back the earlier description and index or starts both afresh. After that, store() adds a block
 * file and then its index record, while load() returns only blocks whose file agrees with the
 * index read at the start. The lock is held from construction to destruction.
 */
#include "journal.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "user_error.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

constexpr const char *kMarker = "ardolin-journal";
constexpr const char *kMarkerFirstLine = "ardolin journal 2";
constexpr const char *kLock = "lock";
constexpr const char *kDescription = "run.txt";
constexpr const char *kIndex = "index";

// Numbers are padded to at least eight digits: block 7 gives block-00000007.bin. A 64-bit number
// has at most 20 digits, so the longest name takes 31 bytes with its terminator.
std::string block_name(std::uint64_t k) {
  char name[40];
  std::snprintf(name, sizeof name, "block-%08llu.bin", static_cast<unsigned long long>(k));
  return name;
}

// The names the command writes inside a journal.
bool is_own_entry(const std::string &name) {
  if (name == kMarker || name == kLock || name == kDescription || name == kIndex) return true;
  if (name.rfind("output-", 0) == 0) return true;
  if (name.rfind("block-", 0) == 0) {
    // A .bin.tmp file is what store() leaves when it stops before its rename, so cleaning has to
    // recognise it as well.
    return name.ends_with(".bin") || name.ends_with(".bin.tmp");
  }
  return false;
}

enum class Kind { missing, journal, legacy, foreign };

Kind kind_of(const std::string &path) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link by this name is foreign even when it points
  // to a journal. Errors other than ENOENT also mean foreign: the name is refused, not taken as
  // free.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Kind::missing : Kind::foreign;
  if (!S_ISDIR(st.st_mode)) return Kind::foreign;
  std::string marker;
  if (read_file(path + "/" + kMarker, marker) && marker.rfind(kMarkerFirstLine, 0) == 0) {
    return Kind::journal;
  }
  std::string description;
  if (read_file(path + "/" + kDescription, description) &&
      description.rfind("ardolin journal 1", 0) == 0) {
    return Kind::legacy;
  }
  return Kind::foreign;
}

// The refusal for a name that is not one of the command's journals.
void refuse_unless_journal(const std::string &path, Kind kind) {
  if (kind == Kind::legacy) {
    throw UserError(path +
                    ": the journal of a run by an earlier ardolin (it has no marker), left as "
                    "it is; if its blocks are no longer wanted, remove it with: rm -r '" +
                    path + "'");
  }
  if (kind == Kind::foreign) {
    throw UserError(path +
                    ": exists and is not a journal of ardolin (no marker inside); it is left "
                    "as it is: move it away or choose another output name");
  }
}

// Takes the folder's lock, or refuses at once when a run holds it.
int take_lock(const std::string &path, const std::string &output) {
  const std::string lock = path + "/" + kLock;
  // The lock ends when the descriptor is closed or the process dies, so a lock file left by a
  // crash does not block the next run. O_CLOEXEC keeps programs started by the run from inheriting
  // it.
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw UserError(lock + ": cannot open the journal's lock: " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK) {
      throw UserError(path + ": another ardolin run is writing " + output +
                      " (its journal is locked); wait for it to end or choose another output name");
    }
    throw UserError(lock + ": cannot lock the journal: " + std::strerror(e));
  }
  return fd;
}

// Collects the names before anything is done with them, so that callers can unlink files without
// changing a directory still being iterated. A folder that cannot be opened gives an empty list.
std::vector<std::string> entries(const std::string &path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(path, ec))
    names.push_back(e.path().filename().string());
  return names;
}

// Removes the command's own files inside the folder, except those kept.
void remove_own_files(const std::string &path, bool keep_marker_and_lock) {
  for (const std::string &name : entries(path)) {
    if (!is_own_entry(name)) continue;
    // A run that starts over still needs both: without the marker the next run would find the
    // folder foreign, and with the lock file unlinked another run could create and lock a new one.
    if (keep_marker_and_lock && (name == kMarker || name == kLock)) continue;
    (void)::unlink((path + "/" + name).c_str());
  }
}

std::string marker_text(const std::string &output) {
  return std::string(kMarkerFirstLine) +
         "\nThis folder is the journal of an unfinished ardolin run writing " + output +
         ".\nThe same command with --resume continues it; 'ardolin clean " + output +
         "' removes it.\n";
}

// Lines starting with "input " go to inputs, in order and without that prefix; the others, the
// version line included, go to parameters. The lines "ardolin journal 2", "k 3" and "input a" give
// two parameter lines and the input "a".
void split_description(const std::string &text, std::string &parameters,
                       std::vector<std::string> &inputs) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    if (line.rfind("input ", 0) == 0) inputs.push_back(line.substr(6));
    else parameters += line + "\n";
    pos = end + 1;
  }
}

std::string description_text(const std::vector<FileIdentity> &inputs,
                             const std::string &parameters) {
  std::string text = std::string(kMarkerFirstLine) + "\n" + parameters;
  // Without this newline the first input line would run on from the last parameter and not be
  // recognised by split_description().
  if (!text.ends_with('\n')) text += '\n';
  for (const FileIdentity &in : inputs) text += "input " + in.describe() + "\n";
  return text;
}

void write_all(int fd, std::string_view data, const std::string &path) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(path + ": cannot write: " + std::strerror(errno));
    }
    done += static_cast<std::size_t>(w);
  }
}

// An input is never inside a journal by its name.
void refuse_inputs_inside(const std::string &path, const std::string &output,
                          const std::vector<FileIdentity> &inputs) {
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(fs::absolute(path), ec);
  for (const FileIdentity &in : inputs) {
    const fs::path p = fs::weakly_canonical(fs::absolute(in.path), ec);
    // Paths are compared by component, not by character: for the folder /d/o.partial, the input
    // /d/o.partial/x uses up the folder's components and is inside, while /d/o.partial2 differs at
    // the last one and is not.
    const auto mismatch = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
    if (mismatch.first == folder.end()) {
      throw UserError(in.path + ": is inside " + path + ", the journal of a run writing " + output +
                      "; an input is never read from a journal: move it out first");
    }
  }
}

// Nor as a hard link to a file in it.
void refuse_linked_inputs(const std::string &path, const std::string &output,
                          const std::vector<FileIdentity> &inputs) {
  for (const std::string &name : entries(path)) {
    const auto entry = identify(path + "/" + name);
    for (const FileIdentity &in : inputs) {
      if (entry && entry->same_file(in)) {
        throw UserError(in.path + ": is the same file as " + path + "/" + name +
                        " in the journal of a run writing " + output +
                        "; an input is never read from a journal: move it out first");
      }
    }
  }
}

// Makes the journal complete under a temporary name, locked, then gives it
// its own name only if nothing has taken it meanwhile: true then, with
// lock_fd its lock; false, with kind what took the name.
bool create_folder(const std::string &path, const std::string &output, int &lock_fd, Kind &kind) {
  std::string pattern = path + ".new-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw UserError(path + ": cannot create the journal: " + std::strerror(errno));
  }
  const std::string fresh = pattern;
  try {
    write_file_durably(fresh + "/" + kMarker, marker_text(output));
    // Locked before it gets its final name, so no other run can find the folder there unlocked;
    // the lock is tied to the open file and survives the rename.
    lock_fd = take_lock(fresh, output);
  } catch (...) {
    remove_own_files(fresh, false);
    (void)::rmdir(fresh.c_str());
    throw;
  }
  // A plain rename could replace an empty folder already there; RENAME_NOREPLACE fails instead,
  // and the caller then deals with whatever took the name.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    sync_folder(fs::path(path).parent_path().string());
    return true;
  }
  ::close(lock_fd);
  lock_fd = -1;
  remove_own_files(fresh, false);
  (void)::rmdir(fresh.c_str());
  kind = kind_of(path);
  if (kind == Kind::missing) {
    throw UserError(path + ": cannot create the journal: " + std::strerror(errno));
  }
  return false;
}

// Continues the unfinished run whose description the journal holds: false
// when it holds none; refused when its inputs or parameters differ.
// finished: the blocks its index records.
bool continue_run(const std::string &path, const std::vector<FileIdentity> &inputs,
                  const std::string &description,
                  std::map<std::uint64_t, journal::BlockRecord> &finished) {
  std::string previous;
  if (!read_file(path + "/" + kDescription, previous)) return false;
  std::string old_parameters;
  std::string new_parameters;
  std::vector<std::string> old_inputs;
  std::vector<std::string> new_inputs;
  split_description(previous, old_parameters, old_inputs);
  split_description(description, new_parameters, new_inputs);
  // The counts must agree before the loop below indexes both lists. The version line is among the
  // parameters, so a different one is refused here too.
  if (old_parameters != new_parameters || old_inputs.size() != new_inputs.size()) {
    throw UserError(path +
                    ": the unfinished run there had other inputs or parameters; "
                    "run without --resume to start again");
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (old_inputs[i] != new_inputs[i]) {
      throw UserError(inputs[i].path + ": changed since the unfinished run in " + path +
                      " (its size, modification or change time differs); run without "
                      "--resume to start again");
    }
  }
  std::string index;
  if (read_file(path + "/" + kIndex, index)) finished = journal::parse_index(index);
  return true;
}

}  // namespace

std::string Journal::path_for(const std::string &output) { return output + ".partial"; }

Journal::Journal(const std::string &output, const std::vector<FileIdentity> &inputs, bool resume,
                 const std::string &parameters)
    : path_(path_for(output)) {
  Kind kind = kind_of(path_);
  if (kind != Kind::missing) refuse_unless_journal(path_, kind);
  // Checked before the folder is created, so a refusal here leaves nothing behind.
  refuse_inputs_inside(path_, output, inputs);
  if (kind == Kind::missing) created_ = create_folder(path_, output, lock_fd_, kind);
  // Reached for a folder that was already there or one that appeared during create_folder(), which
  // then updated kind.
  if (!created_) {
    refuse_unless_journal(path_, kind);
    lock_fd_ = take_lock(path_, output);
  }
  try {
    // Has to come before remove_own_files(), which would unlink a journal entry that is also an
    // input.
    refuse_linked_inputs(path_, output, inputs);
    const std::string description = description_text(inputs, parameters);
    // A folder made by this run has nothing to continue. For one taken over, the old description
    // and index are read only with resume; when there is no description, the journal starts empty.
    if (!(resume && !created_ && continue_run(path_, inputs, description, finished_))) {
      remove_own_files(path_, true);
      write_file_durably(file(kDescription), description);
      write_file_durably(file(kIndex), journal::kIndexMagic);
      sync_folder(path_);
    }
    index_fd_ = ::open(file(kIndex).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (index_fd_ < 0) {
      throw UserError(file(kIndex) + ": cannot open the journal's index: " + std::strerror(errno));
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so both descriptors are closed here.
    // A folder this run created is removed; one it took over stays.
    if (index_fd_ >= 0) ::close(index_fd_);
    if (created_) {
      remove_own_files(path_, false);
      (void)::rmdir(path_.c_str());
    }
    ::close(lock_fd_);
    throw;
  }
}

Journal::~Journal() {
  if (index_fd_ >= 0) ::close(index_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool Journal::recorded(std::uint64_t block, std::uint64_t length) const {
  const auto it = finished_.find(block);
  return it != finished_.end() && it->second.length == length;
}

std::optional<std::string> Journal::load(std::uint64_t block, std::uint64_t length) const {
  const auto it = finished_.find(block);
  if (it == finished_.end() || it->second.length != length) return std::nullopt;
  std::string bytes;
  if (!read_file(file(block_name(block)), bytes)) return std::nullopt;
  const std::string_view payload = journal::block_payload(bytes, block, it->second);
  // A file that fails the checks comes back as an empty view, which matches no nonzero length.
  if (payload.size() != length) return std::nullopt;
  // payload points into bytes and must not be used after this; dropping the header in place avoids
  // a second buffer of the block's size.
  bytes.erase(0, journal::kBlockHeaderSize);
  return bytes;
}

// The index record comes last, so none is appended for a block file that is not yet in place.
// finished_ is not updated: recorded() and load() answer only for blocks read from an earlier
// run's index.
void Journal::store(std::uint64_t block, const std::vector<std::string_view> &pieces) {
  const std::string header = journal::block_header(block, pieces);
  std::vector<std::string_view> all{header};
  all.insert(all.end(), pieces.begin(), pieces.end());
  const std::string final_name = file(block_name(block));
  write_file_durably(final_name + ".tmp", all);
  rename_durably(final_name + ".tmp", final_name);
  journal::BlockRecord record;
  for (const std::string_view p : pieces) record.length += p.size();
  // The same checksum stands in the block's header, and block_payload() accepts the file only when
  // the two agree.
  record.checksum = journal::checksum(pieces);
  write_all(index_fd_, journal::index_record(block, record), file(kIndex));
  if (::fsync(index_fd_) != 0) {
    throw std::runtime_error(file(kIndex) + ": cannot flush: " + std::strerror(errno));
  }
}

// Outputs still in the folder under an output- name are deleted too, so they have to be renamed
// out before this call. The lock descriptor stays open until the destructor.
void Journal::remove() {
  if (index_fd_ >= 0) ::close(index_fd_);
  index_fd_ = -1;
  remove_own_files(path_, false);
  (void)::rmdir(path_.c_str());
  sync_folder(fs::path(path_).parent_path().string());
}

std::size_t clean_journal(const std::string &output) {
  if (output.empty()) throw UserError("clean: name the output whose journal is to be removed");
  const std::string path = Journal::path_for(output);
  const Kind kind = kind_of(path);
  if (kind == Kind::missing) throw UserError(path + ": no such journal; nothing to clean");
  refuse_unless_journal(path, kind);
  const int lock = take_lock(path, output);
  std::size_t blocks = 0;
  // Every name is checked before the first file is removed, so one unknown entry leaves the
  // journal whole.
  for (const std::string &name : entries(path)) {
    if (!is_own_entry(name)) {
      ::close(lock);
      throw UserError(path + ": holds " + name +
                      ", which ardolin did not write; nothing was removed");
    }
    if (name.rfind("block-", 0) == 0 && name.ends_with(".bin")) ++blocks;
  }
  remove_own_files(path, false);
  const bool removed = ::rmdir(path.c_str()) == 0;
  ::close(lock);
  if (!removed) throw UserError(path + ": cannot remove the journal: " + std::strerror(errno));
  return blocks;
}

}  // namespace ardolin::cli
