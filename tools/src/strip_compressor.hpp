// The compression of a GeoTIFF's strips on a pool of threads that lasts as
// long as the output: each thread keeps its compressor and scratch from
// block to block, and the strips are handed back in strip order as soon as
// each and those before it are compressed, so that storing them overlaps
// compressing the rest. A strip's bytes depend on that strip alone, never
// on the thread that compressed it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ardolin::cli {

// One strip's bytes, as laid out in the file.
struct StripBytes {
  const unsigned char *data = nullptr;
  std::size_t size = 0;
};

// A strip compressed as a zlib stream (TIFF's DEFLATE), with its checksum.
struct Packed {
  std::vector<unsigned char> bytes;
  std::uint64_t checksum = 0;
};

class StripCompressor {
 public:
  // threads: as --threads takes them (threads.hpp: compressor_threads).
  // level: libdeflate's compression level.
  StripCompressor(int threads, int level);
  ~StripCompressor();
  StripCompressor(const StripCompressor &) = delete;
  StripCompressor &operator=(const StripCompressor &) = delete;

  // Compresses strips into packed (whose buffers are reused) and calls
  // store(i) on this thread for each strip in turn once it is compressed. Throws std::runtime_error
  // when memory runs out, and what store throws (the rest is then
  // abandoned).
  void run(const std::vector<StripBytes> &strips, std::vector<Packed> &packed,
           const std::function<void(std::size_t)> &store);

 private:
  void work();
  // Compresses strip i with c into scratch and packed; false without memory.
  bool compress(void *c, std::vector<unsigned char> &scratch, std::size_t i);

  int level_;
  std::mutex mutex_;
  std::condition_variable wake_;                     // a batch to compress, or the end
  std::condition_variable compressed_;               // a strip done, or a thread idle
  const std::vector<StripBytes> *strips_ = nullptr;  // the batch, null between
  std::vector<Packed> *packed_ = nullptr;
  std::vector<char> done_;
  std::size_t next_ = 0;
  std::uint64_t batch_ = 0;
  std::size_t busy_ = 0;  // threads inside the batch
  bool failed_ = false;
  bool quit_ = false;
  std::vector<std::thread> pool_;
};

}  // namespace ardolin::cli
