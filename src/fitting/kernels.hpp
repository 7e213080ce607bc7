// Runtime selection of the fit kernels. The fast fits are compiled once per
// instruction-set level (kernels_*.cpp); every level gives the same doubles,
// bit for bit, as the straightforward fits (*_direct), which they fall back
// to whenever a shortcut's preconditions do not hold. The library picks the
// widest level the processor supports, once; tests ask for each level.
#pragma once

namespace ardolin::fitting {

struct AsymGaussPoint;

enum class Level { baseline, avx2, avx512 };

struct Kernels {
  const char *name;
  double *(*gauss)(int n, const double *series, double width_scale, double offset, double *out);
  double *(*asym_gauss)(int n, const double *series, double width_scale, double offset,
                        double *out);
  bool (*asym_gauss_point)(int n, const double *series, double width_scale, double offset,
                           AsymGaussPoint *point);
  double *(*logistic)(int n, const double *series, double baseline, double amplitude, double *out);
};

// Whether this processor can run the kernels of a level.
bool level_supported(Level level);
// The kernels of one level; only call a supported level's kernels.
const Kernels &kernels_for(Level level);
// The kernels of the widest supported level.
const Kernels &kernels();

namespace baseline {
extern const Kernels kKernels;
}
namespace avx2 {
extern const Kernels kKernels;
}
namespace avx512 {
extern const Kernels kKernels;
}

}  // namespace ardolin::fitting
