#include "geotiff_writer.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "ardolin/batch.h"

namespace ardolin::cli {

namespace {

// libdeflate's fastest level: three times the speed of GDAL's default (6)
// for files about 15 % larger on the command's outputs.
constexpr int kDeflateLevel = 1;

// One strip's rows, as laid out in the file (pixels after pixels, the bands
// of a pixel together).
struct StripBytes {
  const unsigned char *data = nullptr;
  std::size_t size = 0;
};

// Compresses strips[i] into packed[i] as zlib streams (TIFF's DEFLATE),
// sharing them out among threads as each becomes free. Each strip's bytes
// depend on that strip alone, never on the thread that compressed it.
void compress_strips(const std::vector<StripBytes> &strips, int threads,
                     std::vector<std::vector<unsigned char>> &packed) {
  packed.resize(strips.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    libdeflate_compressor *c = libdeflate_alloc_compressor(kDeflateLevel);
    if (c == nullptr) {
      failed = true;
      return;
    }
    for (std::size_t i = next++; i < strips.size(); i = next++) {
      std::vector<unsigned char> &out = packed[i];
      out.resize(libdeflate_zlib_compress_bound(c, strips[i].size));
      const std::size_t n =
          libdeflate_zlib_compress(c, strips[i].data, strips[i].size, out.data(), out.size());
      if (n == 0) failed = true;
      out.resize(n);
    }
    libdeflate_free_compressor(c);
  };
  const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(
      threads > 0 ? threads : ardolin_batch_default_threads(), 1,
      std::max<std::int64_t>(1, static_cast<std::int64_t>(strips.size()))));
  std::vector<std::thread> pool;
  try {
    for (std::size_t t = 1; t < count; ++t) pool.emplace_back(work);
  } catch (const std::system_error &) {
    // No more threads to be had: those started and this one share the work.
  }
  work();
  for (std::thread &t : pool) t.join();
  if (failed) throw std::runtime_error("out of memory while compressing the output");
}

class GeoTiffStripWriter final : public OutputWriter {
 public:
  GeoTiffStripWriter(std::string path, std::int64_t rows, std::int64_t cols, int bands, int threads)
      : path_(std::move(path)),
        rows_(rows),
        threads_(threads),
        row_bytes_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(bands) *
                   sizeof(double)) {}

  ~GeoTiffStripWriter() override {
    if (in_flight_.compressed.valid()) in_flight_.compressed.wait();
    if (tif_ != nullptr) TIFFClose(tif_);
  }
  GeoTiffStripWriter(const GeoTiffStripWriter &) = delete;
  GeoTiffStripWriter &operator=(const GeoTiffStripWriter &) = delete;

  // Opens the file and reads its layout; false when this writer cannot fill
  // it in.
  bool open(int bands, std::int64_t cols) {
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr) throw std::runtime_error("out of memory");
    // Messages go to this writer, not to the handlers GDAL installed.
    TIFFOpenOptionsSetErrorHandlerExtR(options, &GeoTiffStripWriter::on_error, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &GeoTiffStripWriter::on_warning, this);
    tif_ = TIFFOpenExt(path_.c_str(), "r+", options);
    TIFFOpenOptionsFree(options);
    if (tif_ == nullptr) fail("cannot open the output");

    std::uint32_t width = 0;
    std::uint32_t length = 0;
    std::uint16_t compression = 0;
    std::uint16_t predictor = 1;
    std::uint16_t planar = 0;
    std::uint16_t bits = 0;
    std::uint16_t format = 0;
    std::uint16_t samples = 0;
    std::uint32_t rows_per_strip = 0;
    const bool have = TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
                      TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &length) == 1 &&
                      TIFFGetField(tif_, TIFFTAG_COMPRESSION, &compression) == 1 &&
                      TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar) == 1 &&
                      TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits) == 1 &&
                      TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format) == 1 &&
                      TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples) == 1 &&
                      TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rows_per_strip) == 1;
    TIFFGetField(tif_, TIFFTAG_PREDICTOR, &predictor);
    if (!have || TIFFIsTiled(tif_) || compression != COMPRESSION_ADOBE_DEFLATE || predictor != 1 ||
        planar != PLANARCONFIG_CONTIG || bits != 64 || format != SAMPLEFORMAT_IEEEFP ||
        samples != bands || width != cols || length != rows_ || rows_per_strip == 0 ||
        TIFFIsByteSwapped(tif_) != 0) {
      return false;
    }
    rows_per_strip_ = std::min<std::int64_t>(rows_per_strip, rows_);
    return true;
  }

  // Each block's strips are compressed while the command goes on (the next
  // block is read, computed and journalled meanwhile) and stored at the next
  // write() or at finish(), in strip order: the file's layout is fixed all
  // the same.
  void write(RowRange range, const std::vector<double> &values) override {
    if (range.first != next_row_ || range.first + range.count > rows_ ||
        values.size() * sizeof(double) != static_cast<std::size_t>(range.count) * row_bytes_) {
      throw std::logic_error("rows out of order or of the wrong size for " + path_);
    }
    // The rows left over by the last block, then this block's; rows that do
    // not fill a strip wait for the next block.
    Job job;
    job.first_strip =
        (next_row_ - static_cast<std::int64_t>(carry_.size() / row_bytes_)) / rows_per_strip_;
    job.bytes = std::move(carry_);
    const auto *bytes = reinterpret_cast<const unsigned char *>(values.data());
    job.bytes.insert(job.bytes.end(), bytes, bytes + values.size() * sizeof(double));
    next_row_ += range.count;
    std::size_t taken = 0;
    std::vector<StripBytes> strips;
    for (std::int64_t s = job.first_strip; taken < job.bytes.size(); ++s) {
      const std::size_t size = strip_bytes(s);
      if (job.bytes.size() - taken < size) break;
      strips.push_back({job.bytes.data() + taken, size});
      taken += size;
    }
    carry_.assign(job.bytes.begin() + static_cast<long>(taken), job.bytes.end());

    store_compressed();
    const auto compress = [this, strips = std::move(strips)] {
      std::vector<std::vector<unsigned char>> packed;
      compress_strips(strips, threads_, packed);
      return packed;
    };
    try {
      job.compressed = std::async(std::launch::async, compress);
    } catch (const std::system_error &) {
      job.compressed = std::async(std::launch::deferred, compress);  // no thread to be had
    }
    in_flight_ = std::move(job);
  }

  void finish() override {
    store_compressed();
    if (next_row_ != rows_ || !carry_.empty()) {
      throw std::logic_error("the output " + path_ + " is not complete");
    }
    if (TIFFFlush(tif_) != 1) fail("cannot write the output");
    if (::fsync(TIFFFileno(tif_)) != 0) fail("cannot flush the output to the disk");
    TIFF *tif = tif_;
    tif_ = nullptr;
    TIFFClose(tif);
    if (!error_.empty()) fail("cannot write the output");
  }

 private:
  // A block's rows and, once compressed, its strips.
  struct Job {
    std::vector<unsigned char> bytes;
    std::int64_t first_strip = 0;
    std::future<std::vector<std::vector<unsigned char>>> compressed;
  };

  // Waits for the block in flight and stores its strips one after the other
  // in strip order.
  void store_compressed() {
    if (!in_flight_.compressed.valid()) return;
    const std::vector<std::vector<unsigned char>> packed = in_flight_.compressed.get();
    for (std::size_t i = 0; i < packed.size(); ++i) {
      const auto strip =
          static_cast<std::uint32_t>(in_flight_.first_strip + static_cast<std::int64_t>(i));
      const auto size = static_cast<tmsize_t>(packed[i].size());
      if (TIFFWriteRawStrip(tif_, strip, const_cast<unsigned char *>(packed[i].data()), size) !=
          size) {
        fail("cannot write the output");
      }
    }
    // The disk starts on these strips now, so that finish() waits for the
    // last block only (a hint: finish() still flushes everything).
    if (!packed.empty()) (void)::sync_file_range(TIFFFileno(tif_), 0, 0, SYNC_FILE_RANGE_WRITE);
    in_flight_ = Job();
  }

  // The bytes of strip s; the last strip may hold fewer rows.
  std::size_t strip_bytes(std::int64_t s) const {
    const std::int64_t first = s * rows_per_strip_;
    return static_cast<std::size_t>(std::min(rows_per_strip_, rows_ - first)) * row_bytes_;
  }

  [[noreturn]] void fail(const std::string &what) const {
    throw UserError(path_ + ": " + what + (error_.empty() ? std::string() : ": " + error_));
  }

  static int on_error(TIFF *, void *self, const char *module, const char *fmt, va_list ap) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto *writer = static_cast<GeoTiffStripWriter *>(self);
    if (writer->error_.empty()) {
      writer->error_ = (module != nullptr ? std::string(module) + ": " : std::string()) + text;
    }
    return 1;
  }
  static int on_warning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

  std::string path_;
  std::int64_t rows_;
  int threads_;
  std::size_t row_bytes_;
  std::int64_t rows_per_strip_ = 1;
  std::int64_t next_row_ = 0;
  std::vector<unsigned char> carry_;  // rows short of a whole strip
  Job in_flight_;
  TIFF *tif_ = nullptr;
  std::string error_;
};

}  // namespace

std::unique_ptr<OutputWriter> open_geotiff_strip_writer(const std::string &path, std::int64_t rows,
                                                        std::int64_t cols, int bands, int threads) {
  auto writer = std::make_unique<GeoTiffStripWriter>(path, rows, cols, bands, threads);
  if (!writer->open(bands, cols)) return nullptr;
  return writer;
}

}  // namespace ardolin::cli
