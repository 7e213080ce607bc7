#include "files_behind.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

bool exists(const std::string &path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool is_regular(const std::string &path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void add_behind(const std::string &name, std::vector<std::string> &out, int depth);

// The archive a /vsi name reads: the longest leading part of what follows
// the prefix that is a file (/vsizip/a.zip/b.tif: a.zip; /vsizip/{a.zip}/b:
// a.zip; /vsisubfile/0_100,a.bin: a.bin).
void add_archive(const std::string &name, std::vector<std::string> &out, int depth) {
  const auto slash = name.find('/', 1);
  if (slash == std::string::npos) return;
  const std::string prefix = name.substr(0, slash + 1);
  // Archives and compressed files only: /vsimem/, /vsicurl/ and the like
  // read nothing from the disk.
  const char *const archives[] = {"/vsizip/", "/vsitar/", "/vsigzip/",
                                  "/vsi7z/",  "/vsirar/", "/vsisubfile/"};
  if (std::none_of(std::begin(archives), std::end(archives),
                   [&](const char *a) { return prefix == a; })) {
    return;
  }
  std::string rest = name.substr(slash + 1);
  if (prefix == "/vsisubfile/") {
    const auto comma = rest.find(',');
    if (comma == std::string::npos) return;
    rest.erase(0, comma + 1);
  }
  if (!rest.empty() && rest.front() == '{') {
    const auto close = rest.find('}');
    if (close == std::string::npos) return;
    add_behind(rest.substr(1, close - 1), out, depth + 1);
    return;
  }
  if (rest.rfind("/vsi", 0) == 0) {
    add_behind(rest, out, depth + 1);
    return;
  }
  for (fs::path p(rest); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (is_regular(p.string())) {
      out.push_back(p.string());
      return;
    }
  }
}

// The file or folder in DRIVER:"file":part, or the parts of DRIVER:file:part
// that are files (a part such as "/" names no file read).
void add_named_part(const std::string &name, std::vector<std::string> &out, int depth) {
  const auto open = name.find('"');
  if (open != std::string::npos) {
    const auto close = name.find('"', open + 1);
    if (close != std::string::npos)
      add_behind(name.substr(open + 1, close - open - 1), out, depth + 1);
    return;
  }
  std::size_t start = name.find(':');
  while (start != std::string::npos) {
    const auto end = name.find(':', start + 1);
    const std::string part =
        name.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    if (is_regular(part)) out.push_back(part);
    start = end;
  }
}

void add_behind(const std::string &name, std::vector<std::string> &out, int depth) {
  if (depth > 8 || name.empty()) return;  // no name nests deeper
  if (exists(name)) {
    out.push_back(name);
  } else if (name.rfind("/vsi", 0) == 0) {
    add_archive(name, out, depth);
  } else if (name.find(':') != std::string::npos) {
    add_named_part(name, out, depth);
  }
}

}  // namespace

std::vector<std::string> files_behind(const std::string &name) {
  std::vector<std::string> out;
  add_behind(name, out, 0);
  return out;
}

}  // namespace ardolin::cli
