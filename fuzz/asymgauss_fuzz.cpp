// asymgauss on arbitrary series, width scales and offsets (NaN and
// infinities included): output written in full and nowhere else, input
// unchanged, the same result in place, for ordinary parameters a peaked curve
// of the model family at a candidate centre (fit_checks.hpp), and for short
// series the literal grid search's curve bit for bit (the literal search
// costs 5000 curves, so longer series are checked by the invariants only).
#include <cstddef>
#include <cstdint>

#include "ardolin/ardolin.h"
#include "fit_checks.hpp"
#include "oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return fuzzing::fuzz_gaussian_fit(
      data, size, {"asymgauss", 5, 24}, asymgauss, oracle::asymgauss,
      [](const auto &k, int n, const double *s, double scale, double offset, double *o) {
        k.asym_gauss(n, s, scale, offset, o);
      });
}
