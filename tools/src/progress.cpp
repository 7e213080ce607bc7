/*
 * Keeps one bar line on standard error: the constructor draws the starting state, step counts a
 * block and redraws, and finish erases the line.
 */
#include "progress.hpp"

#include <unistd.h>

#include <cstdio>

namespace ardolin::cli {

Progress::Progress(bool quiet, std::int64_t total, std::int64_t done)
    : shown_(!quiet && ::isatty(STDERR_FILENO) == 1), total_(total), done_(done) {
  draw();
}

void Progress::step() {
  ++done_;
  draw();
}

void Progress::finish() {
  if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::draw() const {
  if (!shown_ || total_ <= 0) return;
  constexpr int width = 40;
  // Multiplying before the integer division keeps the fraction: 1 of 3 blocks gives 40 / 3 = 13
  // cells.
  const auto filled = static_cast<int>(done_ * width / total_);
  char bar[width + 1];
  for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
  bar[width] = '\0';
  std::fprintf(stderr, "\r[%s] %3d%%  block %lld/%lld", bar, static_cast<int>(done_ * 100 / total_),
               static_cast<long long>(done_), static_cast<long long>(total_));
  std::fflush(stderr);
}

}  // namespace ardolin::cli
