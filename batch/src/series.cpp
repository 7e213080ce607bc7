// Series operations over a stack: each share of pixels calls the core once
// per series, with the parameters passed by address as any host would.
#include <cstdint>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"
#include "parallel.hpp"

namespace {

using ardolin::batch::for_each_share;

bool bad_shape(std::int64_t pixels, int n, const double *in, const double *out) {
  return pixels < 0 || n < 0 || ((in == nullptr || out == nullptr) && pixels > 0 && n > 0);
}

// Runs call(series, out) for every pixel of the stack.
template <class Call>
int over_stack(std::int64_t pixels, int n, const double *in, double *out,
               int threads, Call call) {
  if (bad_shape(pixels, n, in, out)) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  if (pixels == 0 || n == 0) {
    return ARDOLIN_BATCH_OK;
  }
  const auto len = static_cast<std::int64_t>(n);
  for_each_share(pixels, threads, [=](std::int64_t begin, std::int64_t end) {
    for (std::int64_t p = begin; p < end; ++p) {
      call(in + p * len, out + p * len);
    }
  });
  return ARDOLIN_BATCH_OK;
}

}  // namespace

extern "C" {

int ardolin_batch_bise(int64_t pixels, int n, const double *in, int window,
                       double *out, int threads) {
  return over_stack(pixels, n, in, out, threads,
                    [n, window](const double *s, double *o) {
                      bise(&n, s, &window, o);
                    });
}

int ardolin_batch_runavg(int64_t pixels, int n, const double *in, int window,
                         double *out, int threads) {
  return over_stack(pixels, n, in, out, threads,
                    [n, window](const double *s, double *o) {
                      runAVG(&n, s, &window, o);
                    });
}

int ardolin_batch_savgol(int64_t pixels, int n, const double *in,
                         const double *coefficients, int count, double *out,
                         int threads) {
  if (count > 0 && coefficients == nullptr) {
    return ARDOLIN_BATCH_BAD_ARGUMENT;
  }
  return over_stack(pixels, n, in, out, threads,
                    [n, coefficients, count](const double *s, double *o) {
                      SavGol(&n, s, coefficients, &count, o);
                    });
}

int ardolin_batch_gauss(int64_t pixels, int n, const double *in,
                        double width_scale, double offset, double *out,
                        int threads) {
  return over_stack(pixels, n, in, out, threads,
                    [n, width_scale, offset](const double *s, double *o) {
                      gauss(&n, s, nullptr, &width_scale, &offset, o);
                    });
}

int ardolin_batch_asymgauss(int64_t pixels, int n, const double *in,
                            double width_scale, double offset, double *out,
                            int threads) {
  return over_stack(pixels, n, in, out, threads,
                    [n, width_scale, offset](const double *s, double *o) {
                      asymgauss(&n, s, nullptr, &width_scale, &offset, o);
                    });
}

int ardolin_batch_sigmoid(int64_t pixels, int n, const double *in,
                          double baseline, double amplitude, double *out,
                          int threads) {
  return over_stack(pixels, n, in, out, threads,
                    [n, baseline, amplitude](const double *s, double *o) {
                      sigmoid(&n, s, &baseline, &amplitude, o);
                    });
}

}  // extern "C"
