// The buffers a run reuses block after block, tens of MB each. Room is made
// once, and its pages are put in place on several threads (threads.hpp)
// before the first value goes in: filling a fresh buffer on one thread,
// page fault after page fault, takes several times as long.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace ardolin::cli {

// Resizes values to count values, keeping what is there; the room, when
// more is needed, is made anew (the values are then all 0).
void size_block_buffer(std::vector<double> &values, std::size_t count);

// The same for several buffers at once, their pages put in place together.
void size_block_buffers(const std::vector<std::pair<std::vector<double> *, std::size_t>> &buffers);

}  // namespace ardolin::cli
