// The buffers a run reuses block after block, tens of MB each: room is
// made once, on huge pages where the system offers them, so that filling a
// buffer the first time takes a few page faults rather than thousands.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace ardolin::cli {

// Resizes values to count values, keeping what is there; the room, when
// more is needed, is made anew (the values are then all 0).
void size_block_buffer(std::vector<double> &values, std::size_t count);

// The same for several buffers at once, each on a thread of its own: their
// pages are first touched side by side.
void size_block_buffers(const std::vector<std::pair<std::vector<double> *, std::size_t>> &buffers);

}  // namespace ardolin::cli
