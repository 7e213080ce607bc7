// The tripled-series layout shared by the filters: the series written three
// times in a row, so that its first and last elements have neighbours taken
// across the ends. bise walks the whole layout, reading position p as
// series[p mod n]; runAVG and SavGol only need
// the valid elements of it, in the same order.
#pragma once

#include <cstddef>

#include "scratch.hpp"

namespace ardolin::filters {

// The valid elements of a tripled series, in tripled order. With V valid
// elements in the series, list entry k (0 <= k < 3V) is valid element
// k mod V. A walk over the middle
// repetition reads only the entries near the middle's own [V, 2V): the list
// keeps the entries [V - margin, 2V + margin), margin <= V, which is V +
// 2 margin values instead of 3V.
struct ValidList {
  std::size_t n = 0;       // series length
  std::size_t count = 0;   // V
  std::size_t margin = 0;  // entries kept on either side of the middle
  Scratch<double> values;  // entries V - margin .. 2V + margin - 1

  ValidList(std::size_t n_, std::size_t count_, std::size_t margin_)
      : n(n_),
        count(count_),
        margin(margin_ < count_ ? margin_ : count_),
        values(count + 2 * margin) {}

  [[nodiscard]] bool ok() const noexcept { return values.ok(); }
  // The kept entries from list entry k on, V - margin <= k < 2V + margin.
  [[nodiscard]] const double *from(std::size_t k) const noexcept {
    return values.data() + (k + margin - count);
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

// Fills vl (sized for the count given by count_valid with the same rule).
template <class Valid>
void collect_valid(const double *series, Valid valid, ValidList &vl) {
  double *middle = vl.values.data() + vl.margin;
  std::size_t k = 0;
  for (std::size_t i = 0; i < vl.n; ++i) {
    if (valid(series[i])) {
      middle[k] = series[i];
      ++k;
    }
  }
  // The last margin entries of the first repetition and the first margin of
  // the last one.
  for (std::size_t j = 0; j < vl.margin; ++j) {
    vl.values[j] = middle[vl.count - vl.margin + j];
    middle[vl.count + j] = middle[j];
  }
}

}  // namespace ardolin::filters
