/*
 * Copies a series three times, end to end, in one pass.
 */
#include "filters/tripled.hpp"

namespace ardolin::filters {

// t needs room for 3n doubles.
void write_tripled(const double *series, std::size_t n, double *t) {
  for (std::size_t i = 0; i < n; ++i) {
    t[i] = series[i];
    t[n + i] = series[i];
    t[2 * n + i] = series[i];
  }
}

}  // namespace ardolin::filters
