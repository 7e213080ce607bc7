// The stack size the command's benchmarks take on their command line.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

namespace ardolin::cli::bench {

struct Size {
  int cols = 1000;
  int rows = 1000;
  int periods = 36;
  std::string text() const {
    return std::to_string(cols) + "x" + std::to_string(rows) + "x" + std::to_string(periods);
  }
};

// Reads "--size=COLSxROWSxPERIODS" into size; false (with a message) when the
// argument is not one. A series needs at least min_periods values.
inline bool parse_size(const std::string &arg, Size &size, int min_periods = 1) {
  char x1 = 0;
  char x2 = 0;
  std::istringstream in(arg.substr(arg.find('=') + 1));
  if (!(in >> size.cols >> x1 >> size.rows >> x2 >> size.periods) || x1 != 'x' || x2 != 'x' ||
      size.cols < 1 || size.rows < 1 || size.periods < min_periods) {
    std::fprintf(stderr, "--size must be COLSxROWSxPERIODS, for example 1000x1000x36\n");
    return false;
  }
  return true;
}

}  // namespace ardolin::cli::bench
