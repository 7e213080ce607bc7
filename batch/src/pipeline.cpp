// The pipeline over a stack, one series at a time and in this order: raw
// values to scaled values (nodata and NaN missing), the quality mask, the
// filter, the minimum-observation rule on what the fit receives, the fit.
// These are the steps, and the arithmetic, of the ardolin command's
// pipeline, so both give the same bits.
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "checks.hpp"
#include "decoders.hpp"
#include "stack_run.hpp"

namespace {

using ardolin::batch::bad_gaps;
using ardolin::batch::bad_stack;
using ardolin::batch::check_choice;
using ardolin::batch::gap_series;
using ardolin::batch::give_series;
using ardolin::batch::partly_overlap;
using ardolin::batch::SeriesBuffer;

// The mask bits each 16-bit quality word sets, as the core's decoders read
// the word (they read its low 16 bits only). Decoded once, under the
// decoders' lock, so that masking a stack takes no lock at all.
class MaskTable {
 public:
  static const MaskTable &get() {
    static const MaskTable table;
    return table;
  }
  int bits(int word) const { return flags_[static_cast<unsigned>(word) & 0xFFFFU]; }

 private:
  MaskTable() {
    const std::lock_guard<std::mutex> hold(ardolin::batch::decoder_lock());
    for (int word = 0; word <= 0xFFFF; ++word) {
      int land = 0;
      int cloud = 0;
      getLandWater(&word, &land);
      getCloudmask(&word, &cloud);
      flags_[static_cast<std::size_t>(word)] = static_cast<unsigned char>(
          (cloud == 1 ? ARDOLIN_MASK_CLOUD : 0) | (land == 1 ? ARDOLIN_MASK_WATER : 0));
    }
  }
  std::array<unsigned char, 0x10000> flags_{};
};

int check(std::int64_t pixels, int n, const double *in, const double *quality,
          const ardolin_batch_pipeline *p, const double *out, int gaps) {
  if (p == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  if (bad_stack(pixels, n, in, out)) return ARDOLIN_BATCH_BAD_SHAPE;
  // The steps (scale, add_offset, nodata, mask), then the filter and the
  // fit chosen, each parameter in its row's order.
  if (int st = check_choice("pipeline", 0, p, n); st != ARDOLIN_BATCH_OK) return st;
  if (p->mask != 0 && pixels > 0 && quality == nullptr) return ARDOLIN_BATCH_BAD_MASK;
  if (p->mask != 0 && partly_overlap(quality, out, pixels * n, sizeof(double))) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  if (int st = check_choice("filter", p->filter, p, n); st != ARDOLIN_BATCH_OK) return st;
  if (int st = check_choice("fit", p->fit, p, n); st != ARDOLIN_BATCH_OK) return st;
  if (bad_gaps(gaps)) return ARDOLIN_BATCH_BAD_GAPS;
  return ARDOLIN_BATCH_OK;
}

// Raw values of one series to the values the filter receives.
void take_raw(const ardolin_batch_pipeline &p, const double *raw, const double *words,
              const MaskTable *masks, int n, double *values) {
  for (int i = 0; i < n; ++i) {
    const double v = raw[i];
    const bool missing = v != v || (p.has_nodata != 0 && v == p.nodata);
    values[i] = missing ? ARDOLIN_GAP : v * p.scale + p.add_offset;
  }
  if (masks == nullptr) return;
  for (int i = 0; i < n; ++i) {
    // A word that is missing (NaN) or no integer's leaves the observation.
    const double w = words[i];
    if (!(w >= std::numeric_limits<int>::min() && w <= std::numeric_limits<int>::max())) continue;
    if ((masks->bits(static_cast<int>(w)) & p.mask) != 0) values[i] = ARDOLIN_GAP;
  }
}

void filter(const ardolin_batch_pipeline &p, int n, const double *in, double *out) {
  switch (p.filter) {
    case ARDOLIN_FILTER_BISE:
      bise(&n, in, &p.window, out);
      break;
    case ARDOLIN_FILTER_RUNAVG:
      runAVG(&n, in, &p.window, out);
      break;
    case ARDOLIN_FILTER_SAVGOL:
      SavGol(&n, in, p.coefficients, &p.count, out);
      break;
    default:
      break;
  }
}

void fit(const ardolin_batch_pipeline &p, int n, const double *in, double *out) {
  switch (p.fit) {
    case ARDOLIN_FIT_GAUSS:
      gauss(&n, in, nullptr, &p.width_scale, &p.offset, out);
      break;
    case ARDOLIN_FIT_ASYMGAUSS:
      asymgauss(&n, in, nullptr, &p.width_scale, &p.offset, out);
      break;
    case ARDOLIN_FIT_SIGMOID:
      sigmoid(&n, in, &p.baseline, &p.amplitude, out);
      break;
    default:
      break;
  }
}

int count_valid(const double *s, int n) {
  int valid = 0;
  for (int i = 0; i < n; ++i) valid += s[i] > 0 ? 1 : 0;
  return valid;
}

}  // namespace

extern "C" {

void ardolin_batch_pipeline_defaults(ardolin_batch_pipeline *p) {
  if (p == nullptr) return;
  *p = ardolin_batch_pipeline{};
  try {
    ardolin::batch::table::store_defaults({"pipeline", "filter", "fit"}, p);
  } catch (...) {  // the table could not be made: the run refuses scale 0
  }
}

int ardolin_batch_pipeline_run(int64_t pixels, int n, const double *in, const double *quality,
                               const ardolin_batch_pipeline *p, double *out, int gaps,
                               int threads) {
  int status = ARDOLIN_BATCH_NO_MEMORY;
  try {
    status = check(pixels, n, in, quality, p, out, gaps);
  } catch (const std::bad_alloc &) {  // the table could not be made
  }
  if (status != ARDOLIN_BATCH_OK || pixels == 0) return status;
  const ardolin_batch_pipeline steps = *p;  // read once, as the core reads its cells
  const MaskTable *masks = nullptr;
  if (steps.mask != 0) {
    try {
      masks = &MaskTable::get();
    } catch (...) {  // the decoders' lock could not be taken
      return ARDOLIN_BATCH_NO_MEMORY;
    }
  }
  const auto len = static_cast<std::int64_t>(n);
  auto body = [&](std::int64_t begin, std::int64_t end) -> int {
    SeriesBuffer values(n);
    SeriesBuffer filtered(n);
    for (std::int64_t s = begin; s < end; ++s) {
      double *o = out + s * len;
      take_raw(steps, in + s * len, masks != nullptr ? quality + s * len : nullptr, masks, n,
               values.data());
      const double *last = values.data();
      if (steps.filter != ARDOLIN_FILTER_NONE) {
        filter(steps, n, values.data(), filtered.data());
        last = filtered.data();
      }
      if (steps.fit == ARDOLIN_FIT_NONE) {
        std::copy(last, last + n, o);
      } else if (count_valid(last, n) < steps.min_valid) {
        gap_series(o, n, ARDOLIN_GAPS_MARKER);
      } else {
        fit(steps, n, last, o);
      }
      give_series(o, n, gaps);
    }
    return static_cast<int>(ARDOLIN_BATCH_OK);
  };
  const std::int64_t grain = steps.fit != ARDOLIN_FIT_NONE ? 1 : ardolin::batch::filter_grain(n);
  return ardolin::batch::for_each_chunk(pixels, threads, grain, body);
}

}  // extern "C"
