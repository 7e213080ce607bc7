// Static partitioning of [0, count) into contiguous shares, one per thread.
#pragma once

#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace ardolin::batch {

int resolve_threads(int requested, std::int64_t work);

// Calls body(begin, end) once per share; the caller's thread takes the
// first share. When a thread cannot be started its share runs here too.
template <class Body>
void for_each_share(std::int64_t count, int threads, Body body) {
  const int shares = resolve_threads(threads, count);
  if (shares <= 1) {
    body(std::int64_t{0}, count);
    return;
  }
  const std::int64_t step = count / shares;
  const std::int64_t extra = count % shares;
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(shares - 1));
  std::vector<std::pair<std::int64_t, std::int64_t>> left_over;
  std::int64_t begin = 0;
  std::pair<std::int64_t, std::int64_t> own{0, 0};
  for (int s = 0; s < shares; ++s) {
    const std::int64_t end = begin + step + (s < extra ? 1 : 0);
    if (s == 0) {
      own = {begin, end};
    } else {
      try {
        workers.emplace_back([body, begin, end] { body(begin, end); });
      } catch (const std::exception &) {
        left_over.emplace_back(begin, end);
      }
    }
    begin = end;
  }
  body(own.first, own.second);
  for (const auto &[b, e] : left_over) {
    body(b, e);
  }
  for (auto &w : workers) {
    w.join();
  }
}

}  // namespace ardolin::batch
