/*
 * Compresses batches of strips on worker threads while the calling thread stores the results in
 * strip order. run() publishes a batch under mutex_ and wakes the workers; each takes the next
 * index, compresses that strip with the lock released, then marks it in done_. Meanwhile run()
 * waits for strip 0, then 1 and so on, passing each index to store. The members describe a single
 * batch, so two threads must not call run() at once.
 */
#include "strip_compressor.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "journal_format.hpp"
#include "threads.hpp"

namespace ardolin::cli {

StripCompressor::StripCompressor(int threads, int level) : level_(level) {
  const int count = compressor_threads(threads);
  try {
    for (int t = 0; t < count; ++t) pool_.emplace_back([this] { work(); });
  } catch (const std::system_error &) {
    // No more threads to be had: those started share the work (with none,
    // run() compresses on its caller's thread).
  }
}

StripCompressor::~StripCompressor() {
  {
    // quit_ changes under the mutex so that a worker between testing its predicate and falling
    // asleep cannot miss the wake-up and leave join() waiting forever.
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread &t : pool_) t.join();
}

bool StripCompressor::compress(void *c, std::vector<unsigned char> &scratch, std::size_t i) {
  auto *compressor = static_cast<libdeflate_compressor *>(c);
  const StripBytes &strip = (*strips_)[i];
  // scratch only grows, and the bound leaves room for the result whatever the strip holds.
  // bad_alloc becomes false because an exception leaving a worker thread would end the process.
  try {
    scratch.resize(
        std::max(scratch.size(), libdeflate_zlib_compress_bound(compressor, strip.size)));
    const std::size_t n = libdeflate_zlib_compress(compressor, strip.data, strip.size,
                                                   scratch.data(), scratch.size());
    if (n == 0) return false;
    Packed &p = (*packed_)[i];
    p.bytes.assign(scratch.begin(), scratch.begin() + static_cast<long>(n));
    p.checksum = journal::checksum({reinterpret_cast<const char *>(scratch.data()), n});
    return true;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

void StripCompressor::work() {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level_);
  std::vector<unsigned char> scratch;
  std::unique_lock<std::mutex> lock(mutex_);
  std::uint64_t seen = 0;
  for (;;) {
    // batch_ differs from seen only for a batch this thread has not entered yet; without that test
    // it would spin on a finished batch until run() clears strips_.
    wake_.wait(lock, [&] { return quit_ || (strips_ != nullptr && batch_ != seen); });
    if (quit_) break;
    seen = batch_;
    ++busy_;
    while (!failed_ && next_ < strips_->size()) {
      // Taken under the lock, so no two threads share an index and compress() can write its packed
      // entry unlocked.
      const std::size_t i = next_++;
      lock.unlock();
      const bool sound = c != nullptr && compress(c, scratch, i);
      lock.lock();
      if (sound) done_[i] = 1;
      else failed_ = true;
      compressed_.notify_all();
    }
    --busy_;
    compressed_.notify_all();
  }
  lock.unlock();
  if (c != nullptr) libdeflate_free_compressor(c);
}

void StripCompressor::run(const std::vector<StripBytes> &strips, std::vector<Packed> &packed,
                          const std::function<void(std::size_t)> &store) {
  packed.resize(strips.size());  // what packed holds keeps its room for these
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    strips_ = &strips;
    packed_ = &packed;
    done_.assign(strips.size(), 0);
    next_ = 0;
    failed_ = false;
    ++batch_;
  }
  wake_.notify_all();
  if (pool_.empty()) {
    // No thread of its own: this one compresses the strips, then stores them.
    libdeflate_compressor *c = libdeflate_alloc_compressor(level_);
    std::vector<unsigned char> scratch;
    bool sound = c != nullptr;
    for (std::size_t i = 0; i < strips.size() && sound; ++i) sound = compress(c, scratch, i);
    if (c != nullptr) libdeflate_free_compressor(c);
    strips_ = nullptr;
    if (!sound) throw std::runtime_error("out of memory while compressing the output");
    for (std::size_t i = 0; i < strips.size(); ++i) store(i);
    return;
  }
  std::exception_ptr error;
  bool failed = false;
  for (std::size_t i = 0; i < strips.size() && !error; ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      compressed_.wait(lock, [&] { return done_[i] != 0 || failed_; });
      failed = failed_;
    }
    if (failed) break;
    // store runs without the lock, so workers keep compressing meanwhile.
    try {
      store(i);
    } catch (...) {
      error = std::current_exception();
    }
  }
  // The batch ends once no thread is inside it any more.
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // After a throw from store, this stops workers from taking further strips; after success none
    // are left. The wait is needed because strips and packed belong to the caller, who may free
    // them once run() returns.
    failed_ = true;
    compressed_.wait(lock, [&] { return busy_ == 0; });
    strips_ = nullptr;
    packed_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
  if (failed) throw std::runtime_error("out of memory while compressing the output");
}

}  // namespace ardolin::cli
