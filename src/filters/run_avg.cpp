// Centred running average over valid observations (values >= 0). The
// neighbours of an element are the nearest valid elements of the tripled
// series on either side, so the list of valid values in tripled order is all
// the walk needs; an element's place in that list follows from counting the
// valid elements before it.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "filters/filters.hpp"
#include "filters/tripled.hpp"
#include "scratch.hpp"

namespace ardolin::filters {

namespace {

constexpr const char *kUnvalid = "Unvalid position..";
constexpr const char *kNotEnough = "Not enough values..";

bool is_valid(double x) { return x >= 0.0; }

}  // namespace

double *run_avg(int n_in, const double *series, int window, double *out) {
  if (n_in <= 0) {
    return out;
  }
  const auto n = static_cast<std::size_t>(n_in);
  const std::size_t v = count_valid(series, n, is_valid);

  // Effective window: the next odd number, a negative window counting as 0.
  const std::int64_t w = window < 0 ? 0 : window;
  const std::int64_t width = (w % 2 == 1) ? w : w + 1;
  const std::int64_t half = (width - 1) / 2;
  const auto divisor = static_cast<double>(width);
  const auto list_end = static_cast<std::int64_t>(3 * v);
  ValidList valid(n, v, static_cast<std::size_t>(half));
  if (!valid.ok()) {
    fill_gap(out, n);
    return out;
  }
  collect_valid(series, is_valid, valid);

  // Index in the valid list of the next valid element of the middle third.
  auto k = static_cast<std::int64_t>(v);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = series[i];
    if (x < 0.0) {
      out[i] = kGap;
      continue;
    }
    if (!is_valid(x)) {  // NaN: neither valid nor invalid
      std::puts(kUnvalid);
      out[i] = kGap;
      continue;
    }
    const std::int64_t lo = k - half;
    const std::int64_t hi = k + half;
    ++k;
    if (lo < 0 || hi >= list_end) {
      std::puts(kNotEnough);
      out[i] = kGap;
      continue;
    }
    const double *values = valid.from(static_cast<std::size_t>(lo));
    double sum = 0.0;
    for (std::int64_t j = 0; j <= hi - lo; ++j) {
      sum += values[j];
    }
    out[i] = sum / divisor;
  }
  return out;
}

}  // namespace ardolin::filters
