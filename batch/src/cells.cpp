// Per-value operations over arrays: quality words and packed dates.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "decoders.hpp"
#include "pool.hpp"

namespace {

// Values per chunk: each costs a few nanoseconds.
constexpr std::int64_t kCellGrain = 16384;

// Applies a plain-valued calendar rule to every element.
template <class Rule>
int per_value(std::int64_t count, const int *in, int *out, int threads, Rule rule) {
  // Null arrays pass when count is 0; then rule is never called and nothing is read or written.
  if (count < 0 || (count > 0 && (in == nullptr || out == nullptr))) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  auto body = [=](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) out[i] = rule(in[i]);
    return static_cast<int>(ARDOLIN_BATCH_OK);
  };
  return ardolin::batch::for_each_chunk(count, threads, kCellGrain, body);
}

}  // namespace

// The static mutex is created once, on the first call, and that one object is returned each time,
// so the decode and bits entry points below exclude each other as well as themselves.
std::mutex &ardolin::batch::decoder_lock() {
  static std::mutex lock;
  return lock;
}

extern "C" {

// Each output array may be null and is then skipped, while words is required unless count is 0.
// The loop runs on the calling thread with the lock held from the first word to the last.
int ardolin_batch_decode(int64_t count, const int *words, int *land, int *cloud, int *day) {
  if (count < 0 || (count > 0 && words == nullptr)) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  const std::lock_guard<std::mutex> hold(ardolin::batch::decoder_lock());
  for (int64_t i = 0; i < count; ++i) {
    if (land != nullptr) getLandWater(&words[i], &land[i]);
    if (cloud != nullptr) getCloudmask(&words[i], &cloud[i]);
    if (day != nullptr) getDayNo(&words[i], &day[i]);
  }
  return ARDOLIN_BATCH_OK;
}

int ardolin_batch_dates(int64_t count, const int *dates, int *doy, int *days, int threads) {
  if (count < 0 || (count > 0 && dates == nullptr)) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  auto body = [=](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      // Chunks cover separate index ranges, so each writes its own part of doy and days. Either
      // may be null, which skips that result.
      if (doy != nullptr) date2doy(&dates[i], &doy[i]);
      if (days != nullptr) getDaysCount(&dates[i], &days[i]);
    }
    return static_cast<int>(ARDOLIN_BATCH_OK);
  };
  return ardolin::batch::for_each_chunk(count, threads, kCellGrain, body);
}

int ardolin_batch_bits(int64_t count, const int *words, char *text) {
  if (count < 0 || (count > 0 && (words == nullptr || text == nullptr))) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  // Record i starts at byte i * 17, so text needs count * 17 bytes: the third word's record fills
  // bytes 34 to 50. The copy is made before the lock is released.
  constexpr std::int64_t record = 17;
  const std::lock_guard<std::mutex> hold(ardolin::batch::decoder_lock());
  for (int64_t i = 0; i < count; ++i) {
    std::memcpy(text + i * record, getBits(words[i]), record);
  }
  return ARDOLIN_BATCH_OK;
}

int ardolin_batch_full_year(int64_t count, const int *years, int *out, int threads) {
  return per_value(count, years, out, threads, [](int year) { return getFullYear(year); });
}

int ardolin_batch_is_leap(int64_t count, const int *years, int *out, int threads) {
  return per_value(count, years, out, threads, [](int year) { return isLeap(year); });
}

}  // extern "C"
