// By-address variants: every argument through a pointer and the status
// written into *status, for hosts that can pass nothing else (R's .C).
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "ardolin/batch.h"

namespace {

// A null pointer among the cells is a shape no call can take.
bool any_null(std::initializer_list<const void *> cells) {
  for (const void *c : cells) {
    if (c == nullptr) return true;
  }
  return false;
}

}  // namespace

extern "C" {

void ardolin_batch_bise_byref(const int *pixels, const int *n, const double *in, const int *window,
                              double *out, const int *gaps, const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, window, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_bise(*pixels, *n, in, *window, out, *gaps, *threads);
}

void ardolin_batch_runavg_byref(const int *pixels, const int *n, const double *in,
                                const int *window, double *out, const int *gaps, const int *threads,
                                int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, window, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_runavg(*pixels, *n, in, *window, out, *gaps, *threads);
}

void ardolin_batch_savgol_byref(const int *pixels, const int *n, const double *in,
                                const double *coefficients, const int *count, double *out,
                                const int *gaps, const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, count, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_savgol(*pixels, *n, in, coefficients, *count, out, *gaps, *threads);
}

void ardolin_batch_gauss_byref(const int *pixels, const int *n, const double *in,
                               const double *width_scale, const double *offset,
                               const int *min_valid, double *out, const int *gaps,
                               const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, width_scale, offset, min_valid, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_gauss(*pixels, *n, in, *width_scale, *offset, *min_valid, out,
                                      *gaps, *threads);
}

void ardolin_batch_asymgauss_byref(const int *pixels, const int *n, const double *in,
                                   const double *width_scale, const double *offset,
                                   const int *min_valid, double *out, const int *gaps,
                                   const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, width_scale, offset, min_valid, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_asymgauss(*pixels, *n, in, *width_scale, *offset, *min_valid, out,
                                          *gaps, *threads);
}

void ardolin_batch_sigmoid_byref(const int *pixels, const int *n, const double *in,
                                 const double *baseline, const double *amplitude,
                                 const int *min_valid, double *out, const int *gaps,
                                 const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, baseline, amplitude, min_valid, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_sigmoid(*pixels, *n, in, *baseline, *amplitude, *min_valid, out,
                                        *gaps, *threads);
}

void ardolin_batch_savgol_coefficients_byref(const int *window, const int *order,
                                             const int *position, double *out, int *status) {
  if (status == nullptr) return;
  *status = any_null({window, order, position})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_savgol_coefficients(*window, *order, *position, out);
}

void ardolin_batch_status_text_byref(const int *status, char **text, const int *capacity) {
  if (status == nullptr || text == nullptr || *text == nullptr || capacity == nullptr ||
      *capacity < 1) {
    return;
  }
  const char *s = ardolin_batch_status_text(*status);
  const std::size_t room = static_cast<std::size_t>(*capacity) - 1;
  const std::size_t len = std::min(std::strlen(s), room);
  std::memcpy(*text, s, len);
  (*text)[len] = '\0';
}

}  // extern "C"
