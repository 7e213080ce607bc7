// The batch layer's one scheduler: a persistent pool of threads that share
// out the chunks of a call as they free up.
#pragma once

#include <cstdint>

#include "ardolin/batch.h"

namespace ardolin::batch {

// Work of one call: chunk k covers items [k * chunk, min((k + 1) * chunk,
// count)). run(context, begin, end, worker) computes one chunk and returns
// ARDOLIN_BATCH_OK or a failure status; it must not throw. worker is the
// seat of the thread that runs it: 0 for the caller, 1 .. threads - 1 for
// the pool threads that joined, each seat held by one thread for the call.
struct Work {
  std::int64_t count = 0;
  std::int64_t chunk = 1;
  int (*run)(void *context, std::int64_t begin, std::int64_t end, int worker) = nullptr;
  void *context = nullptr;
};

// Threads a call may use: requested, or the default for requested <= 0,
// capped by the pool's limit.
int resolve_threads(int requested);

// The items per chunk for count items on threads threads, at least grain:
// small enough that threads that free up early take the slack of the slow
// ones, large enough that taking a chunk costs nothing next to computing it.
std::int64_t chunk_size(std::int64_t count, int threads, std::int64_t grain);

// Runs every chunk of work exactly once, on the caller and on at most
// threads - 1 pool threads (never more than there are chunks beyond the
// caller's first). Returns ARDOLIN_BATCH_OK, or the first failure status
// of a chunk in chunk order. Never throws; when no pool thread can be had
// the caller runs every chunk.
int run_chunks(const Work &work, int threads) noexcept;

// Convenience over run_chunks for a callable body(begin, end) -> int; an
// exception out of body (scratch memory that cannot be had) becomes
// ARDOLIN_BATCH_NO_MEMORY for its chunk.
template <class Body>
int for_each_chunk(std::int64_t count, int threads, std::int64_t grain, Body &body) noexcept {
  const int t = resolve_threads(threads);
  Work work;
  work.count = count;
  work.chunk = chunk_size(count, t, grain);
  work.context = &body;
  work.run = [](void *context, std::int64_t begin, std::int64_t end, int /*worker*/) {
    try {
      return (*static_cast<Body *>(context))(begin, end);
    } catch (...) {
      return static_cast<int>(ARDOLIN_BATCH_NO_MEMORY);
    }
  };
  return run_chunks(work, t);
}

}  // namespace ardolin::batch
