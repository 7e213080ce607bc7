// The threads of the command. The computation runs in the library's layers,
// on the batch layer's pool: --threads threads (0: one per core), at most
// kMaxThreads, started once and kept. Beside the pool the command starts
// these threads and no others:
//
// - A run's stages (block_pipeline.hpp): one thread reads the next block and
//   one stores and writes the previous one while the pool computes, and for
//   the default GeoTIFF a third flushes and records the block before that:
//   at most three at a time, each started for one block and done with it.
// - Sizing the block buffers (block_buffer.hpp): once, on a thread beside
//   the first read, with at most kPageThreads - 1 others putting their
//   pages in place (and so again only for a block read apart from the
//   buffers taking turns).
// - The strip compressor of the default GeoTIFF output
//   (strip_compressor.hpp): compressor_threads(--threads) of its own, for as
//   long as the output is written; they wait while there is nothing to
//   compress.
//
// GDAL decodes compressed inputs on threads of its own (one per core).
//
// The stages are not the pool's: the pool runs the chunks of one call while
// its caller waits, and the stages must go on beside that call (the next
// block is read while every pool thread computes); they wait on the disk and
// on GDAL's lock, which would keep a pool thread from the computation. The
// compressor's threads keep their compressor and scratch from strip to
// strip, which the pool's chunks of a call cannot.
#pragma once

#include <algorithm>
#include <cstddef>
#include <future>
#include <utility>

#include "ardolin/batch.h"

namespace ardolin::cli {

// The batch pool's own cap on a call's threads.
inline constexpr int kMaxThreads = 256;

// Threads putting in place the pages of new block buffers.
inline constexpr std::size_t kPageThreads = 4;

// Threads compressing a GeoTIFF's strips for --threads requested (0: one per
// core), capped like the pool's.
inline int compressor_threads(int requested) {
  return std::clamp(requested > 0 ? requested : ardolin_batch_default_threads(), 1, kMaxThreads);
}

// Runs work on a thread of its own, for the stages and the buffers above:
// the future's get() waits for it and rethrows what it threw, and the
// future's destructor waits for it too. Throws std::system_error when no
// thread can be had.
template <class Work>
std::future<void> start_thread(Work &&work) {
  return std::async(std::launch::async, std::forward<Work>(work));
}

}  // namespace ardolin::cli
