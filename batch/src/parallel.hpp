// Static partitioning of [0, count) into contiguous shares, one per thread.
#pragma once

#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace ardolin::batch {

int resolve_threads(int requested, std::int64_t work);

// Calls body(begin, end) once per share; the caller's thread takes the
// first share. A share whose thread cannot be started (no memory, no thread
// left) runs on the caller's thread instead, so nothing is thrown out of
// here and every share runs exactly once.
template <class Body>
void for_each_share(std::int64_t count, int threads, Body body) noexcept {
  const int shares = resolve_threads(threads, count);
  std::vector<std::thread> workers;
  try {
    workers.reserve(static_cast<std::size_t>(shares > 1 ? shares - 1 : 0));
  } catch (const std::exception &) {
    body(std::int64_t{0}, count);
    return;
  }
  const std::int64_t step = count / shares;
  const std::int64_t extra = count % shares;
  std::int64_t begin = step + (extra > 0 ? 1 : 0);  // after the caller's share
  const std::int64_t own_end = begin;
  for (int s = 1; s < shares; ++s) {
    const std::int64_t end = begin + step + (s < extra ? 1 : 0);
    try {
      workers.emplace_back([body, begin, end] { body(begin, end); });
    } catch (const std::exception &) {
      body(begin, end);
    }
    begin = end;
  }
  body(std::int64_t{0}, own_end);
  for (auto &w : workers) {
    w.join();
  }
}

}  // namespace ardolin::batch
