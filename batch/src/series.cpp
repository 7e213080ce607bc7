// Series operations over a stack: checked once, then the core once per
// series, each on its own copy of the series.
#include <cstdint>
#include <new>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "checks.hpp"
#include "stack_run.hpp"

namespace {

using ardolin::batch::bad_gaps;
using ardolin::batch::bad_stack;
using ardolin::batch::check_choice;
using ardolin::batch::filter_grain;
using ardolin::batch::over_stack;

// The shape, the operation's parameters by the table (as the pipeline
// holds them), then the gaps.
int check(std::int64_t pixels, int n, const double *in, const char *kind, int value,
          const ardolin_batch_pipeline &p, const double *out, int gaps) {
  // The order fixes which fault a call with several reports: shape, then the parameter
  // check_choice objects to, then gaps. The shape has to come first for a second reason:
  // filter_grain computes 8192 / n, so an n of 0 must be turned away before a caller gets that
  // far.
  if (bad_stack(pixels, n, in, out)) return ARDOLIN_BATCH_BAD_SHAPE;
  try {
    if (int st = check_choice(kind, value, &p, n); st != ARDOLIN_BATCH_OK) return st;
  } catch (const std::bad_alloc &) {  // the table could not be made
    return ARDOLIN_BATCH_NO_MEMORY;
  }
  if (bad_gaps(gaps)) return ARDOLIN_BATCH_BAD_GAPS;
  return ARDOLIN_BATCH_OK;
}

// Serves bise and runavg, whose one parameter is the window; the rest of the block stays zero.
// savgol fills its own block because it has weights and a count instead.
int check_filter(std::int64_t pixels, int n, const double *in, int filter, int window,
                 const double *out, int gaps) {
  ardolin_batch_pipeline p{};
  p.window = window;
  return check(pixels, n, in, "filter", filter, p, out, gaps);
}

int check_fit(std::int64_t pixels, int n, const double *in, int fit, double a, double b,
              int min_valid, const double *out, int gaps) {
  // a and b change meaning with the fit. For the sigmoid, 0.1 and 0.6 become baseline and
  // amplitude; for either Gaussian, 0.1 and 0.02 become width_scale and offset. The pair that does
  // not belong to the fit stays 0, so a swapped branch would get good arguments refused or bad
  // ones passed.
  ardolin_batch_pipeline p{};
  if (fit == ARDOLIN_FIT_SIGMOID) {
    p.baseline = a;
    p.amplitude = b;
  } else {
    p.width_scale = a;
    p.offset = b;
  }
  p.min_valid = min_valid;
  return check(pixels, n, in, "fit", fit, p, out, gaps);
}

// A fit costs microseconds a series: a chunk may hold a single one.
constexpr std::int64_t kFitGrain = 1;

}  // namespace

extern "C" {

int ardolin_batch_bise(int64_t pixels, int n, const double *in, int window, double *out, int gaps,
                       int threads) {
  const int status = check_filter(pixels, n, in, ARDOLIN_FILTER_BISE, window, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  // The 0 is min_valid: filters have no minimum-observation rule, so with marker gaps the core
  // reads the caller's series without a copy. The core takes its parameters by address, and here
  // those are the addresses of the closure's own copies, which every chunk shares and none
  // changes.
  return over_stack(pixels, n, in, out, gaps, 0, threads, filter_grain(n),
                    [n, window](const double *s, double *o) { bise(&n, s, &window, o); });
}

int ardolin_batch_runavg(int64_t pixels, int n, const double *in, int window, double *out, int gaps,
                         int threads) {
  const int status = check_filter(pixels, n, in, ARDOLIN_FILTER_RUNAVG, window, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, 0, threads, filter_grain(n),
                    [n, window](const double *s, double *o) { runAVG(&n, s, &window, o); });
}

// Only the pointer to the weights is captured, not the weights, so the caller's array must stay
// alive and unchanged until the call returns.
int ardolin_batch_savgol(int64_t pixels, int n, const double *in, const double *coefficients,
                         int count, double *out, int gaps, int threads) {
  ardolin_batch_pipeline p{};
  p.coefficients = coefficients;
  p.count = count;
  const int status = check(pixels, n, in, "filter", ARDOLIN_FILTER_SAVGOL, p, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, 0, threads, filter_grain(n),
                    [n, coefficients, count](const double *s, double *o) {
                      SavGol(&n, s, coefficients, &count, o);
                    });
}

// min_valid is used twice: check_fit judges it as an argument, then over_stack applies it to each
// series. With min_valid 3, a series of -1, 0, 0.2, 0.4 has two values above 0, so its output is
// all gaps and gauss is not called for it. A min_valid of 0 switches the rule off.
int ardolin_batch_gauss(int64_t pixels, int n, const double *in, double width_scale, double offset,
                        int min_valid, double *out, int gaps, int threads) {
  const int status =
      check_fit(pixels, n, in, ARDOLIN_FIT_GAUSS, width_scale, offset, min_valid, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, min_valid, threads, kFitGrain,
                    [n, width_scale, offset](const double *s, double *o) {
                      gauss(&n, s, nullptr, &width_scale, &offset, o);
                    });
}

int ardolin_batch_asymgauss(int64_t pixels, int n, const double *in, double width_scale,
                            double offset, int min_valid, double *out, int gaps, int threads) {
  const int status =
      check_fit(pixels, n, in, ARDOLIN_FIT_ASYMGAUSS, width_scale, offset, min_valid, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, min_valid, threads, kFitGrain,
                    [n, width_scale, offset](const double *s, double *o) {
                      asymgauss(&n, s, nullptr, &width_scale, &offset, o);
                    });
}

// The baseline and amplitude travel through check_fit as a and b, so their order in that call
// matters. A baseline of 0 is refused there, before any series reaches the core.
int ardolin_batch_sigmoid(int64_t pixels, int n, const double *in, double baseline,
                          double amplitude, int min_valid, double *out, int gaps, int threads) {
  const int status =
      check_fit(pixels, n, in, ARDOLIN_FIT_SIGMOID, baseline, amplitude, min_valid, out, gaps);
  if (status != ARDOLIN_BATCH_OK) return status;
  return over_stack(pixels, n, in, out, gaps, min_valid, threads, kFitGrain,
                    [n, baseline, amplitude](const double *s, double *o) {
                      sigmoid(&n, s, &baseline, &amplitude, o);
                    });
}

}  // extern "C"
