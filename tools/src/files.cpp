#include "files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ardolin::cli {

namespace {
std::runtime_error io_error(const std::string &path, const char *what) {
  return std::runtime_error(path + ": " + what + ": " + std::strerror(errno));
}
}  // namespace

bool read_file(const std::string &path, std::string &text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  text = std::move(buffer).str();
  return true;
}

void write_file_durably(const std::string &path, std::string_view data) {
  write_file_durably(path, std::vector<std::string_view>{data});
}

void write_file_durably(const std::string &path, const std::vector<std::string_view> &pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw io_error(path, "cannot create");
  for (const std::string_view data : pieces) {
    std::size_t done = 0;
    while (done < data.size()) {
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
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // nothing more can be done for the folder
  (void)::fsync(fd);
  ::close(fd);
}

void rename_durably(const std::string &from, const std::string &to) {
  // The data first, then the name: a crash leaves either the old file or the
  // complete new one.
  const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
  if (std::rename(from.c_str(), to.c_str()) != 0) throw io_error(to, "cannot rename into place");
  sync_folder(std::filesystem::path(to).parent_path().string());
}

}  // namespace ardolin::cli
