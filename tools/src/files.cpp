/*
 * Reads and checks inputs, and writes outputs so that they survive a crash, through POSIX calls
 * where flushing matters. write_file_durably returns only after the data is flushed;
 * rename_durably then puts a finished file under its final name and flushes the folder through
 * sync_folder. Write failures are thrown as runtime_error with the system's reason, while
 * questions such as identify and free_bytes answer with an empty optional.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "user_error.hpp"

namespace ardolin::cli {

namespace {
// Takes the reason from errno, so it must be called before close or anything else that may
// overwrite errno.
std::runtime_error io_error(const std::string &path, const char *what) {
  return std::runtime_error(path + ": " + what + ": " + std::strerror(errno));
}
}  // namespace

bool read_file(const std::string &path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // An empty file sets the fail state of buffer, not of in, so it still counts as read. text is
  // untouched on failure.
  if (in.bad()) return false;
  text = std::move(buffer).str();
  return true;
}

void write_file_durably(const std::string &path, std::string_view data) {
  write_file_durably(path, std::vector<std::string_view>{data});
}

void write_file_durably(const std::string &path, const std::vector<std::string_view> &pieces) {
  // O_TRUNC discards the old content at once; to keep it until the new is complete, write under
  // another name and use rename_durably.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw io_error(path, "cannot create");
  for (const std::string_view data : pieces) {
    std::size_t done = 0;
    while (done < data.size()) {
      // write may take fewer bytes than asked: if 4 of 10 are taken, the next turn starts at byte
      // 4 with 6 left.
      const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        const auto e = io_error(path, "cannot write");
        ::close(fd);
        throw e;
      }
      done += static_cast<std::size_t>(w);
    }
  }
  if (::fsync(fd) != 0) {
    const auto e = io_error(path, "cannot flush");
    ::close(fd);
    throw e;
  }
  if (::close(fd) != 0) throw io_error(path, "cannot close");
}

void sync_folder(const std::string &folder) {
  // The parent path of a bare file name is empty and means the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // nothing more can be done for the folder
  (void)::fsync(fd);
  ::close(fd);
}

void rename_durably(const std::string &from, const std::string &to) {
  // The data first, then the name: a crash leaves either the old file or the
  // complete new one.
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  // A failed open is passed over here; if from is missing, the rename below reports it.
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) throw io_error(to, "cannot rename into place");
  sync_folder(std::filesystem::path(to).parent_path().string());
}

std::string FileIdentity::describe() const {
  // The labels take 40 characters and five numbers at most 20 each, so 141 bytes with the
  // terminator fit.
  char figures[160];
  std::snprintf(figures, sizeof figures,
                " device %llu inode %llu size %lld modified %lld changed %lld",
                static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode),
                static_cast<long long>(size), static_cast<long long>(modified_ns),
                static_cast<long long>(changed_ns));
  return path + figures;
}

std::optional<FileIdentity> identify(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileIdentity id;
  id.path = path;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::int64_t>(st.st_size);
  id.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  id.changed_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return id;
}

std::optional<std::uint64_t> free_bytes(const std::string &folder) {
  struct statvfs fs {};
  if (::statvfs(folder.empty() ? "." : folder.c_str(), &fs) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes, not of f_bsize.
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

std::string format_bytes(std::uint64_t bytes) {
  const char *units[] = {"bytes", "kB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes);
  int u = 0;
  // Steps are of 1000, not 1024: 1500000000 is divided three times and prints as 1.5 GB. Larger
  // counts stop at TB.
  while (v >= 1000.0 && u < 4) {
    v /= 1000.0;
    ++u;
  }
  char text[32];
  if (u == 0)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else std::snprintf(text, sizeof text, "%.1f %s", v, units[u]);
  return text;
}

void require_readable_file(const std::string &path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // GDAL also reads names that are not files (NETCDF:"f.nc":var, /vsizip/...).
  if (path.find(':') != std::string::npos || path.rfind("/vsi", 0) == 0) return;
  if (ec || !std::filesystem::exists(status)) throw UserError(path + ": no such file");
  if (std::filesystem::is_directory(status)) throw UserError(path + ": is a directory, not a file");
}

}  // namespace ardolin::cli
