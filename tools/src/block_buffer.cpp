#include "block_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <future>

namespace ardolin::cli {

void size_block_buffer(std::vector<double> &values, std::size_t count) {
  if (count > values.capacity()) {
    std::vector<double>().swap(values);
    values.reserve(count);
    // Before the first touch: the whole 2 MB pages inside the room.
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(values.data()) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(values.data() + count)) & ~(kHuge - 1);
    if (end > begin) {
      (void)::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);  // a hint
    }
  }
  values.resize(count);
}

void size_block_buffers(const std::vector<std::pair<std::vector<double> *, std::size_t>> &buffers) {
  std::vector<std::future<void>> sizing;
  for (const auto &[values, count] : buffers) {
    sizing.push_back(std::async(std::launch::async,
                                [values = values, count = count] { size_block_buffer(*values, count); }));
  }
  for (auto &s : sizing) s.get();
}

}  // namespace ardolin::cli
