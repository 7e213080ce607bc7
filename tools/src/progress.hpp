// A progress bar on standard error, shown only when it is a terminal.
#pragma once

#include <cstdint>

namespace ardolin::cli {

class Progress {
 public:
  Progress(bool quiet, std::int64_t total, std::int64_t done);
  void step();
  void finish();

 private:
  void draw() const;
  bool shown_;
  std::int64_t total_;
  std::int64_t done_;
};

}  // namespace ardolin::cli
