// The tripled-series layout shared by the filters: the series written three
// times in a row, so that its first and last elements have neighbours taken
// across the ends. bise walks the whole layout; runAVG and SavGol only need
// the valid elements of it, in the same order.
#pragma once

#include <cstddef>

#include "scratch.hpp"

namespace ardolin::filters {

// Fills t (3n doubles) with the series three times over: t[i] = t[n + i] =
// t[2n + i] = series[i].
void write_tripled(const double *series, std::size_t n, double *t);

// The valid elements of a tripled series, in tripled order. With V valid
// elements in the series, entry k (0 <= k < 3V) is the valid element at
// tripled position position(k); entries k, V + k and 2V + k are the same
// series element.
struct ValidTripled {
  std::size_t n = 0;      // series length
  std::size_t count = 0;  // V
  Scratch<double> values;            // 3V values
  Scratch<std::size_t> positions;    // V positions within one repetition

  ValidTripled(std::size_t n_, std::size_t count_)
      : n(n_), count(count_), values(3 * count_), positions(count_) {}

  [[nodiscard]] bool ok() const noexcept {
    return values.ok() && positions.ok();
  }
  // Position in the tripled series of valid entry k.
  [[nodiscard]] std::size_t position(std::size_t k) const noexcept {
    return positions[k % count] + n * (k / count);
  }
};

// Counts the elements of the series for which valid(x) holds.
template <class Valid>
std::size_t count_valid(const double *series, std::size_t n, Valid valid) {
  std::size_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (valid(series[i])) {
      ++v;
    }
  }
  return v;
}

// Fills vt (sized for the count given by count_valid with the same rule).
template <class Valid>
void collect_valid(const double *series, Valid valid, ValidTripled &vt) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < vt.n; ++i) {
    if (valid(series[i])) {
      vt.positions[k] = i;
      vt.values[k] = series[i];
      vt.values[vt.count + k] = series[i];
      vt.values[2 * vt.count + k] = series[i];
      ++k;
    }
  }
}

}  // namespace ardolin::filters
