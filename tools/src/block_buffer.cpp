#include "block_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <system_error>

namespace ardolin::cli {

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::size_t kThreads = 4;
constexpr std::size_t kLarge = std::size_t{8} << 20;  // bytes worth the threads

// Puts in place the pages of [begin, end), a quarter on each of four threads
// (a hint: where the system cannot, the first values put them in place).
void populate(std::uintptr_t begin, std::uintptr_t end) {
  begin = (begin + kPage - 1) & ~(kPage - 1);
  end &= ~(kPage - 1);
  if (end <= begin) return;
  const std::uintptr_t piece = ((end - begin) / kThreads + kPage - 1) & ~(kPage - 1);
  std::vector<std::future<void>> parts;
  for (std::uintptr_t at = begin; at < end; at += piece) {
    const std::uintptr_t stop = std::min(end, at + piece);
    const auto put = [at, stop] {
      (void)::madvise(reinterpret_cast<void *>(at), stop - at, MADV_POPULATE_WRITE);
    };
    try {
      parts.push_back(std::async(std::launch::async, put));
    } catch (const std::system_error &) {
      put();  // no thread to be had
    }
  }
  for (auto &p : parts) p.get();
}

}  // namespace

void size_block_buffer(std::vector<double> &values, std::size_t count) {
  if (count > values.capacity()) {
    std::vector<double>().swap(values);
    values.reserve(count);
    if (count * sizeof(double) >= kLarge) {
      populate(reinterpret_cast<std::uintptr_t>(values.data()),
               reinterpret_cast<std::uintptr_t>(values.data() + count));
    }
  }
  values.resize(count);
}

void size_block_buffers(const std::vector<std::pair<std::vector<double> *, std::size_t>> &buffers) {
  std::vector<std::future<void>> sizing;
  for (const auto &[values, count] : buffers) {
    sizing.push_back(std::async(std::launch::async, [values = values, count = count] {
      size_block_buffer(*values, count);
    }));
  }
  for (auto &s : sizing) s.get();
}

}  // namespace ardolin::cli
