// Per-value operations over arrays: quality words and packed dates.
#include <cstdint>
#include <mutex>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "parallel.hpp"

namespace {

// The core's quality decoders share one text buffer.
std::mutex decoder_lock;

}  // namespace

extern "C" {

int ardolin_batch_decode(int64_t count, const int *words, int *land,
                         int *cloud, int *day) {
  if (count < 0 || (count > 0 && words == nullptr)) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  const std::lock_guard<std::mutex> hold(decoder_lock);
  for (int64_t i = 0; i < count; ++i) {
    if (land != nullptr) getLandWater(&words[i], &land[i]);
    if (cloud != nullptr) getCloudmask(&words[i], &cloud[i]);
    if (day != nullptr) getDayNo(&words[i], &day[i]);
  }
  return ARDOLIN_BATCH_OK;
}

int ardolin_batch_dates(int64_t count, const int *dates, int *doy, int *days,
                        int threads) {
  if (count < 0 || (count > 0 && dates == nullptr)) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  ardolin::batch::for_each_share(
      count, threads, [=](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i) {
          if (doy != nullptr) date2doy(&dates[i], &doy[i]);
          if (days != nullptr) getDaysCount(&dates[i], &days[i]);
        }
      });
  return ARDOLIN_BATCH_OK;
}

}  // extern "C"
