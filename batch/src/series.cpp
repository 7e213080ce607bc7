// Series operations over a stack: checked once, then the core once per
// series, each on its own copy of the series.
#include <cstdint>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "checks.hpp"
#include "stack_run.hpp"

namespace {

using ardolin::batch::bad_coefficients;
using ardolin::batch::bad_gaps;
using ardolin::batch::bad_stack;
using ardolin::batch::check_gauss;
using ardolin::batch::check_sigmoid;
using ardolin::batch::filter_grain;
using ardolin::batch::over_stack;

int check_filter(std::int64_t pixels, int n, const double *in, int window, const double *out,
                 int gaps) {
  if (bad_stack(pixels, n, in, out)) return ARDOLIN_BATCH_BAD_SHAPE;
  if (window < 1) return ARDOLIN_BATCH_BAD_WINDOW;
  if (bad_gaps(gaps)) return ARDOLIN_BATCH_BAD_GAPS;
  return ARDOLIN_BATCH_OK;
}

// The fits' common tail: min_valid and gaps, after their own parameters.
int check_fit(std::int64_t pixels, int n, const double *in, int parameters, int min_valid,
              const double *out, int gaps) {
  if (bad_stack(pixels, n, in, out)) return ARDOLIN_BATCH_BAD_SHAPE;
  if (parameters != ARDOLIN_BATCH_OK) return parameters;
  if (min_valid < 0) return ARDOLIN_BATCH_BAD_MIN_VALID;
  if (bad_gaps(gaps)) return ARDOLIN_BATCH_BAD_GAPS;
  return ARDOLIN_BATCH_OK;
}

// A fit costs microseconds a series: a chunk may hold a single one.
constexpr std::int64_t kFitGrain = 1;

}  // namespace

extern "C" {

int ardolin_batch_bise(int64_t pixels, int n, const double *in, int window, double *out, int gaps,
                       int threads) {
  const int status = check_filter(pixels, n, in, window, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, 0, threads, filter_grain(n),
                    [n, window](const double *s, double *o) { bise(&n, s, &window, o); });
}

int ardolin_batch_runavg(int64_t pixels, int n, const double *in, int window, double *out, int gaps,
                         int threads) {
  const int status = check_filter(pixels, n, in, window, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, 0, threads, filter_grain(n),
                    [n, window](const double *s, double *o) { runAVG(&n, s, &window, o); });
}

int ardolin_batch_savgol(int64_t pixels, int n, const double *in, const double *coefficients,
                         int count, double *out, int gaps, int threads) {
  if (bad_stack(pixels, n, in, out)) return ARDOLIN_BATCH_BAD_SHAPE;
  if (bad_coefficients(coefficients, count, n)) return ARDOLIN_BATCH_BAD_COEFFICIENTS;
  if (bad_gaps(gaps)) return ARDOLIN_BATCH_BAD_GAPS;
  return over_stack(pixels, n, in, out, gaps, 0, threads, filter_grain(n),
                    [n, coefficients, count](const double *s, double *o) {
                      SavGol(&n, s, coefficients, &count, o);
                    });
}

int ardolin_batch_gauss(int64_t pixels, int n, const double *in, double width_scale, double offset,
                        int min_valid, double *out, int gaps, int threads) {
  const int status =
      check_fit(pixels, n, in, check_gauss(width_scale, offset), min_valid, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, min_valid, threads, kFitGrain,
                    [n, width_scale, offset](const double *s, double *o) {
                      gauss(&n, s, nullptr, &width_scale, &offset, o);
                    });
}

int ardolin_batch_asymgauss(int64_t pixels, int n, const double *in, double width_scale,
                            double offset, int min_valid, double *out, int gaps, int threads) {
  const int status =
      check_fit(pixels, n, in, check_gauss(width_scale, offset), min_valid, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, min_valid, threads, kFitGrain,
                    [n, width_scale, offset](const double *s, double *o) {
                      asymgauss(&n, s, nullptr, &width_scale, &offset, o);
                    });
}

int ardolin_batch_sigmoid(int64_t pixels, int n, const double *in, double baseline,
                          double amplitude, int min_valid, double *out, int gaps, int threads) {
  const int status =
      check_fit(pixels, n, in, check_sigmoid(baseline, amplitude), min_valid, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, min_valid, threads, kFitGrain,
                    [n, baseline, amplitude](const double *s, double *o) {
                      sigmoid(&n, s, &baseline, &amplitude, o);
                    });
}

}  // extern "C"
