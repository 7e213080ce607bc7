// The one place where a kernel level is chosen for this processor.
#include <initializer_list>

#include "fitting/fitting.hpp"
#include "fitting/grid_point.hpp"
#include "fitting/kernels.hpp"

namespace ardolin::fitting {

bool level_supported(Level level) {
  // The processor's features are read by a constructor of the compiler's
  // runtime; a host may call in from its own constructors before that ran.
  __builtin_cpu_init();
  switch (level) {
    case Level::baseline:
      return true;
    case Level::avx2:
      return __builtin_cpu_supports("avx2") != 0;
    case Level::avx512:
      return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("avx512f") != 0;
  }
  return false;
}

const Kernels &kernels_for(Level level) {
  switch (level) {
    case Level::avx2:
      return avx2::kKernels;
    case Level::avx512:
      return avx512::kKernels;
    case Level::baseline:
      break;
  }
  return baseline::kKernels;
}

const Kernels &kernels() {
  // Chosen on first use; initialising a local static is thread-safe.
  static const Kernels &chosen = []() -> const Kernels & {
    for (Level level : {Level::avx512, Level::avx2}) {
      if (level_supported(level)) {
        return kernels_for(level);
      }
    }
    return kernels_for(Level::baseline);
  }();
  return chosen;
}

double *gauss_fit(int n, const double *series, double width_scale, double offset, double *out) {
  return kernels().gauss(n, series, width_scale, offset, out);
}

double *asym_gauss_fit(int n, const double *series, double width_scale, double offset,
                       double *out) {
  return kernels().asym_gauss(n, series, width_scale, offset, out);
}

bool asym_gauss_best_point(int n, const double *series, double width_scale, double offset,
                           AsymGaussPoint *point) {
  return kernels().asym_gauss_point(n, series, width_scale, offset, point);
}

double *logistic_fit(int n, const double *series, double baseline, double amplitude, double *out) {
  return kernels().logistic(n, series, baseline, amplitude, out);
}

}  // namespace ardolin::fitting
