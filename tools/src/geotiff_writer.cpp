#include "geotiff_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "journal_format.hpp"
#include "strip_compressor.hpp"
#include "user_error.hpp"

namespace ardolin::cli {

namespace {

using journal::get_u64;
using journal::put_u64;

// libdeflate's fastest level: three times the speed of GDAL's default (6)
// for files about 15 % larger on the command's outputs.
constexpr int kDeflateLevel = 1;

// A strip's record: its compressed size and checksum.
constexpr std::size_t kStripRecordSize = 16;

class GeoTiffStripWriter final : public OutputWriter {
 public:
  GeoTiffStripWriter(std::string path, std::int64_t rows, std::int64_t cols, int bands, int threads)
      : path_(std::move(path)),
        rows_(rows),
        threads_(threads),
        row_bytes_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(bands) *
                   sizeof(double)) {}

  ~GeoTiffStripWriter() override {
    if (tif_ != nullptr) TIFFClose(tif_);
  }
  GeoTiffStripWriter(const GeoTiffStripWriter &) = delete;
  GeoTiffStripWriter &operator=(const GeoTiffStripWriter &) = delete;

  // Opens the file and reads its layout; false when this writer cannot fill
  // it in. Blocks of block_rows rows (0: not known) fill whole strips or
  // not: the file is the record of finished rows only when they do.
  bool open(int bands, std::int64_t cols, std::int64_t block_rows) {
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
    keeps_record_ = block_rows > 0 && (block_rows >= rows_ || block_rows % rows_per_strip_ == 0);
    // The strips follow the layout GDAL wrote, in strip order.
    struct stat st {};
    if (::fstat(TIFFFileno(tif_), &st) != 0) fail("cannot read the output");
    strips_begin_ = static_cast<std::uint64_t>(st.st_size);
    fd_ = TIFFFileno(tif_);
    return true;
  }

  // A block's strips are compressed on every core and stored in strip
  // order before write() returns; rows that do not fill a strip wait for
  // the next block.
  void write(RowRange range, const std::vector<double> &values) override {
    check_next(range, values.size() * sizeof(double));
    const auto *bytes = reinterpret_cast<const unsigned char *>(values.data());
    std::size_t size = values.size() * sizeof(double);
    const std::int64_t first_strip =
        (next_row_ - static_cast<std::int64_t>(carry_.size() / row_bytes_)) / rows_per_strip_;
    std::vector<unsigned char> joined;
    if (!carry_.empty()) {
      joined = std::move(carry_);
      joined.insert(joined.end(), bytes, bytes + size);
      bytes = joined.data();
      size = joined.size();
    }
    next_row_ += range.count;
    std::size_t taken = 0;
    std::vector<StripBytes> strips;
    for (std::int64_t s = first_strip; taken < size; ++s) {
      const std::size_t strip = strip_bytes(s);
      if (size - taken < strip) break;
      strips.push_back({bytes + taken, strip});
      taken += strip;
    }
    carry_.assign(bytes + taken, bytes + size);

    if (!compressor_) compressor_ = std::make_unique<StripCompressor>(threads_, kDeflateLevel);
    compressor_->run(strips, packed_, [&](std::size_t i) {
      store(first_strip + static_cast<std::int64_t>(i), packed_[i]);
    });
    started_writing();
  }

  void finish() override {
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

  bool keeps_record() const override { return keeps_record_; }

  std::size_t record_size(RowRange range) const override {
    const std::int64_t first = range.first / rows_per_strip_;
    const std::int64_t end = (range.first + range.count + rows_per_strip_ - 1) / rows_per_strip_;
    return static_cast<std::size_t>(end - first) * kStripRecordSize;
  }

  std::string take_record() override { return std::move(record_); }

  void flush() override {
    if (::fdatasync(fd_) != 0) fail_flush();
  }

  bool take_over(const std::string &earlier, RowRange range, std::string_view record) override {
    check_next(range, static_cast<std::size_t>(range.count) * row_bytes_);
    if (!carry_.empty() || range.first % rows_per_strip_ != 0 ||
        record.size() != record_size(range)) {
      return false;
    }
    const int fd = ::open(earlier.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<Packed> packed(record.size() / kStripRecordSize);
    std::uint64_t at = strips_begin_ + earlier_at_;
    bool sound = true;
    for (std::size_t i = 0; i < packed.size() && sound; ++i) {
      const std::uint64_t size = get_u64(record, i * kStripRecordSize);
      packed[i].checksum = get_u64(record, i * kStripRecordSize + 8);
      if (size == 0 || size > 2 * strip_bytes(range.first / rows_per_strip_) + 1024) {
        sound = false;
        break;
      }
      packed[i].bytes.resize(size);
      const ssize_t got = ::pread(fd, packed[i].bytes.data(), size, static_cast<off_t>(at));
      sound = got == static_cast<ssize_t>(size) &&
              journal::checksum({reinterpret_cast<const char *>(packed[i].bytes.data()), size}) ==
                  packed[i].checksum;
      at += size;
    }
    ::close(fd);
    if (!sound) return false;
    earlier_at_ = at - strips_begin_;
    next_row_ += range.count;
    for (std::size_t i = 0; i < packed.size(); ++i)
      store(range.first / rows_per_strip_ + static_cast<std::int64_t>(i), packed[i]);
    record_.clear();  // the journal holds it already
    return true;
  }

  bool uses_gdal() const override { return false; }

 private:
  void check_next(RowRange range, std::size_t bytes) const {
    if (range.first != next_row_ || range.first + range.count > rows_ ||
        bytes != static_cast<std::size_t>(range.count) * row_bytes_) {
      throw std::logic_error("rows out of order or of the wrong size for " + path_);
    }
  }

  // Stores a compressed strip (after those before it) and adds it to the
  // record.
  void store(std::int64_t strip, const Packed &packed) {
    const auto size = static_cast<tmsize_t>(packed.bytes.size());
    if (TIFFWriteRawStrip(tif_, static_cast<std::uint32_t>(strip),
                          const_cast<unsigned char *>(packed.bytes.data()), size) != size) {
      fail("cannot write the output");
    }
    put_u64(record_, packed.bytes.size());
    put_u64(record_, packed.checksum);
  }

  // The disk starts on the strips stored now, so that a flush waits for
  // little (a hint: flush() and finish() still flush everything).
  void started_writing() const { (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE); }

  // The bytes of strip s; the last strip may hold fewer rows.
  std::size_t strip_bytes(std::int64_t s) const {
    const std::int64_t first = s * rows_per_strip_;
    return static_cast<std::size_t>(std::min(rows_per_strip_, rows_ - first)) * row_bytes_;
  }

  [[noreturn]] void fail(const std::string &what) const {
    throw UserError(path_ + ": " + what + (error_.empty() ? std::string() : ": " + error_));
  }
  [[noreturn]] void fail_flush() const {
    throw UserError(path_ + ": cannot flush the output to the disk: " + std::strerror(errno));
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
  bool keeps_record_ = false;
  std::uint64_t strips_begin_ = 0;    // where the first strip goes, past the layout
  std::uint64_t earlier_at_ = 0;      // the earlier file's next strip, past strips_begin_
  std::vector<unsigned char> carry_;  // rows short of a whole strip
  std::string record_;                // of the strips stored since take_record()
  std::unique_ptr<StripCompressor> compressor_;  // made at the first write
  std::vector<Packed> packed_;                   // a block's strips, reused
  TIFF *tif_ = nullptr;
  int fd_ = -1;  // the file's, for flushes beside the writes
  std::string error_;
};

}  // namespace

std::unique_ptr<OutputWriter> open_geotiff_strip_writer(const std::string &path, std::int64_t rows,
                                                        std::int64_t cols, int bands, int threads,
                                                        std::int64_t block_rows) {
  auto writer = std::make_unique<GeoTiffStripWriter>(path, rows, cols, bands, threads);
  if (!writer->open(bands, cols, block_rows)) return nullptr;
  return writer;
}

}  // namespace ardolin::cli
