// The kernel levels the fit tests run: the library's three and the
// test-only ones compiled beside the tests (kernels_*.cpp in this folder).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fitting/kernels.hpp"

namespace ardolin::fitting {
namespace avx2x8 {
extern const Kernels kKernels;
}
namespace short_limit {
extern const Kernels kKernels;
}
}  // namespace ardolin::fitting

namespace testing_support {

struct KernelLevel {
  std::string name;
  const ardolin::fitting::Kernels *kernels;
  bool supported;  // whether this processor can run it
};

// Test names show the level by name.
inline void PrintTo(const KernelLevel &level, std::ostream *os) { *os << level.name; }

// baseline, avx2, avx512 and the 8-lane test level, which needs avx2.
inline std::vector<KernelLevel> kernel_levels() {
  namespace fit = ardolin::fitting;
  const bool avx2 = fit::level_supported(fit::Level::avx2);
  return {
      {"baseline", &fit::kernels_for(fit::Level::baseline), true},
      {"avx2", &fit::kernels_for(fit::Level::avx2), avx2},
      {"avx512", &fit::kernels_for(fit::Level::avx512), fit::level_supported(fit::Level::avx512)},
      {"avx2x8", &fit::avx2x8::kKernels, avx2}};
}

}  // namespace testing_support
