#include "parallel.hpp"

#include <thread>

#include "ardolin/batch.h"

namespace ardolin::batch {

namespace {

// More threads than this never pay off on one stack; a larger request is
// taken as this many.
constexpr int kMaxThreads = 1024;

}  // namespace

int resolve_threads(int requested, std::int64_t work) {
  int threads = requested > 0 ? requested : ardolin_batch_default_threads();
  if (threads > kMaxThreads) {
    threads = kMaxThreads;
  }
  if (work < threads) {
    threads = static_cast<int>(work < 1 ? 1 : work);
  }
  return threads;
}

}  // namespace ardolin::batch

extern "C" int ardolin_batch_default_threads(void) {
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(hw);
}
