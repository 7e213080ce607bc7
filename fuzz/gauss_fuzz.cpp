// gauss on arbitrary series, width scales and offsets (NaN and infinities
// included): output written in full and nowhere else, input unchanged, the
// same result in place, the literal grid search's curve bit for bit, and for
// ordinary parameters a bell of the model family peaking at a candidate
// centre (fit_checks.hpp).
#include <cstddef>
#include <cstdint>

#include "ardolin/ardolin.h"
#include "fit_checks.hpp"
#include "oracle.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  return fuzzing::fuzz_gaussian_fit(
      data, size, {"gauss", 8, 400}, gauss, oracle::gauss,
      [](const auto &k, int n, const double *s, double scale, double offset, double *o) {
        k.gauss(n, s, scale, offset, o);
      });
}
