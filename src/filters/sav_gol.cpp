// Savitzky-Golay style smoothing with caller-supplied coefficients. Valid
// elements are those not <= 0 (NaN counts as valid). For each position the
// window centre is the nearest valid element other than the position itself
// (the later one on a tie); the window then takes h valid elements on either
// side of the centre. Working on the list of valid values in tripled order,
// the centre's neighbours are simply the adjacent list entries.
//
// Slot layout (K = 2h + 1): slot h is the centre, slots 0 .. h-1 the 1st ..
// h-th valid elements before it (nearest first), slots h+1 .. 2h the 1st ..
// h-th valid elements after it (nearest first). Coefficient i multiplies
// slot i and the products are summed from slot 0 upwards.
#include <cstddef>

#include "filters/filters.hpp"
#include "filters/tripled.hpp"
#include "scratch.hpp"

namespace ardolin::filters {

namespace {

bool is_valid(double x) { return !(x <= 0.0); }

// The weighted window from entry centre - h on (values), in slot order. H is
// h known at compile time for the usual short windows, 0 for any h.
template <std::size_t H>
inline double window_sum(const double *coefficients, const double *values,
                         std::size_t h_runtime) {
  const std::size_t h = H == 0 ? h_runtime : H;
  double sum = 0.0;
  for (std::size_t s = 0; s < h; ++s) {
    sum += coefficients[s] * values[h - 1 - s];
  }
  sum += coefficients[h] * values[h];
  for (std::size_t s = 0; s < h; ++s) {
    sum += coefficients[h + 1 + s] * values[h + 1 + s];
  }
  return sum;
}

// One pass over the middle repetition; false when a window cannot be filled.
// The nearest valid elements on either side of position i are followed as i
// advances: the last valid one before i, and the first one after i found by
// scanning ahead; past the series' ends they are the last valid element of
// the first repetition and the first one of the last.
template <std::size_t H>
bool smooth(std::size_t n, const double *series, const ValidList &valid,
            const double *coefficients, std::size_t h, std::size_t first_valid,
            std::size_t last_valid, double *out) {
  const std::size_t v = valid.count;
  const std::size_t list_end = 3 * v;
  const auto next_valid = [&](std::size_t p) {
    while (p < n && !is_valid(series[p])) {
      ++p;
    }
    return p;
  };
  std::size_t below = 0;              // valid series elements before position i
  std::size_t previous = last_valid;  // tripled position, before j
  std::size_t next = next_valid(1);   // series position, after i (n: none)
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = n + i;  // tripled position
    const bool here = is_valid(series[i]);
    // Nearest valid entries strictly after and strictly before j.
    const std::size_t after = v + below + (here ? 1 : 0);
    const std::size_t before = v + below - 1;
    const std::size_t after_at = next < n ? n + next : 2 * n + first_valid;
    const std::size_t dist_after = after_at - j;
    const std::size_t dist_before = j - previous;
    const std::size_t centre = dist_after <= dist_before ? after : before;
    if (centre < h || centre + h >= list_end) {
      return false;
    }
    if (here) {
      ++below;
      previous = j;
    }
    if (next == i + 1) {
      next = next_valid(i + 2);
    }
    out[i] = window_sum<H>(coefficients, valid.from(centre - h), h);
  }
  return true;
}

}  // namespace

double *sav_gol(int n_in, const double *series, const double *coefficients,
                int coefficient_count, double *out) {
  if (n_in <= 0) {
    return out;
  }
  const auto n = static_cast<std::size_t>(n_in);
  // No window can be laid out for an even count or one below 1.
  if (coefficient_count < 1 || coefficient_count % 2 == 0) {
    fill_gap(out, n);
    return out;
  }
  const auto h = static_cast<std::size_t>(coefficient_count / 2);
  std::size_t v = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_valid(series[i])) {
      first = v == 0 ? i : first;
      last = i;
      ++v;
    }
  }
  if (v == 0) {
    fill_gap(out, n);
    return out;
  }
  // Windows reach h entries past a centre next to the middle's own entries.
  ValidList valid(n, v, h + 1);
  if (!valid.ok()) {
    fill_gap(out, n);
    return out;
  }
  collect_valid(series, is_valid, valid);
  bool filled = false;
  switch (h) {
    case 1:
      filled = smooth<1>(n, series, valid, coefficients, h, first, last, out);
      break;
    case 2:
      filled = smooth<2>(n, series, valid, coefficients, h, first, last, out);
      break;
    case 3:
      filled = smooth<3>(n, series, valid, coefficients, h, first, last, out);
      break;
    case 4:
      filled = smooth<4>(n, series, valid, coefficients, h, first, last, out);
      break;
    case 5:
      filled = smooth<5>(n, series, valid, coefficients, h, first, last, out);
      break;
    default:
      filled = smooth<0>(n, series, valid, coefficients, h, first, last, out);
      break;
  }
  if (!filled) {
    fill_gap(out, n);
  }
  return out;
}

}  // namespace ardolin::filters
