#include "block_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <system_error>

#include "threads.hpp"

namespace ardolin::cli {

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kLarge = std::size_t{8} << 20;  // bytes worth the threads

// Pages [begin, end) of one buffer, to put in place.
struct Pages {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
};

// Makes room for count values (the values are then all 0); the pages of a
// large room, to put in place, go to pages.
void make_room(std::vector<double> &values, std::size_t count, std::vector<Pages> &pages) {
  if (count <= values.capacity()) return;
  std::vector<double>().swap(values);
  values.reserve(count);
  if (count * sizeof(double) < kLarge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(values.data()) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(values.data() + count) & ~(kPage - 1);
  if (end > begin) pages.push_back({begin, end});
}

// Puts the pages in place in pieces of about a kPageThreads-th of the
// largest room, on this thread and at most kPageThreads - 1 others taking
// pieces in turn (a hint: where the system cannot, the first values put
// them in place).
void populate(const std::vector<Pages> &pages) {
  std::uintptr_t largest = 0;
  for (const Pages &p : pages) largest = std::max(largest, p.end - p.begin);
  const std::uintptr_t piece = (largest / kPageThreads + kPage - 1) & ~(kPage - 1);
  std::vector<Pages> pieces;
  for (const Pages &p : pages) {
    for (std::uintptr_t at = p.begin; at < p.end; at += piece) {
      pieces.push_back({at, std::min(p.end, at + piece)});
    }
  }
  std::atomic<std::size_t> next{0};
  const auto put = [&] {
    for (std::size_t i = next++; i < pieces.size(); i = next++) {
      (void)::madvise(reinterpret_cast<void *>(pieces[i].begin), pieces[i].end - pieces[i].begin,
                      MADV_POPULATE_WRITE);
    }
  };
  std::vector<std::future<void>> threads;
  for (std::size_t t = 1; t < std::min(kPageThreads, pieces.size()); ++t) {
    try {
      threads.push_back(start_thread(put));
    } catch (const std::system_error &) {
      break;  // no more threads to be had: those started, and this one, share the pieces
    }
  }
  put();
  for (auto &t : threads) t.get();
}

}  // namespace

void size_block_buffer(std::vector<double> &values, std::size_t count) {
  size_block_buffers({{&values, count}});
}

void size_block_buffers(const std::vector<std::pair<std::vector<double> *, std::size_t>> &buffers) {
  std::vector<Pages> pages;
  for (const auto &[values, count] : buffers) make_room(*values, count, pages);
  if (!pages.empty()) populate(pages);
  for (const auto &[values, count] : buffers) values->resize(count);
}

}  // namespace ardolin::cli
