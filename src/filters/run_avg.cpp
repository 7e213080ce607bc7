// Centred running average over valid observations (values >= 0). The
// neighbours of an element are the nearest valid elements of the tripled
// series on either side, so the list of valid values in tripled order is all
// the walk needs; an element's place in that list follows from counting the
// valid elements before it. When every valid element has its neighbours,
// the means of all of them are formed first, side by side in vector lanes,
// and the output then takes them in order.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "filters/filters.hpp"
#include "filters/tripled.hpp"
#include "scratch.hpp"

namespace ardolin::filters {

namespace {

constexpr const char *kUnvalid = "Unvalid position..";
constexpr const char *kNotEnough = "Not enough values..";

bool is_valid(double x) { return x >= 0.0; }

const std::uint64_t kGapBits = std::bit_cast<std::uint64_t>(kGap);

// Means of W consecutive list entries, side by side in vector lanes: means[t]
// for t < count is the mean of the W entries from list + t on, each sum
// starting at 0 and adding the entries in list order. count is rounded up
// to whole blocks of eight: the list's spare entries and the capacity of
// means allow for it.
[[gnu::always_inline]] inline void window_means_body(const double *list, std::size_t count,
                                                     std::size_t width, double divisor,
                                                     double *means) {
  const Quad by = {divisor, divisor, divisor, divisor};
  std::size_t t = 0;
  for (; t < count; t += 2 * kQuad) {
    Quad low = {};
    Quad high = {};
    for (std::size_t j = 0; j < width; ++j) {
      Quad a;
      Quad b;
      std::memcpy(&a, list + t + j, sizeof a);
      std::memcpy(&b, list + t + j + kQuad, sizeof b);
      low += a;
      high += b;
    }
    low /= by;
    high /= by;
    std::memcpy(means + t, &low, sizeof low);
    std::memcpy(means + t + kQuad, &high, sizeof high);
  }
}

void window_means_baseline(const double *list, std::size_t count, std::size_t width, double divisor,
                           double *means) {
  window_means_body(list, count, width, divisor, means);
}

ARDOLIN_FILTERS_AVX2 void window_means_avx2(const double *list, std::size_t count,
                                            std::size_t width, double divisor, double *means) {
  window_means_body(list, count, width, divisor, means);
}

// The output four elements at a time: the means of the valid ones, in
// order, moved out to their lanes, the gap marker in the others; k and nans
// count on as the loop position by position would. Returns where that loop
// goes on.
ARDOLIN_FILTERS_AVX2 std::size_t expand_avx2(const double *series, std::size_t n,
                                             const double *means, double *out, std::size_t &k,
                                             std::size_t &nans) {
  std::size_t i = 0;
#if defined(__x86_64__) || defined(__i386__)
  const __m256d zero = _mm256_setzero_pd();
  const __m256d gap = _mm256_set1_pd(kGap);
  for (; i + 4 <= n; i += 4) {
    const __m256d x = _mm256_loadu_pd(series + i);
    const __m256d valid = _mm256_cmp_pd(x, zero, kAtLeastZero);
    const int mask = _mm256_movemask_pd(valid);
    const __m256i move =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kLaneMoves.expand[mask]));
    const __m256d taken = _mm256_castps_pd(
        _mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(means + k)), move));
    _mm256_storeu_pd(out + i, _mm256_blendv_pd(gap, taken, valid));
    k += static_cast<std::size_t>(kLaneMoves.count[mask]);
    nans += static_cast<std::size_t>(
        kLaneMoves.count[_mm256_movemask_pd(_mm256_cmp_pd(x, x, _CMP_UNORD_Q))]);
  }
#else
  (void)series;
  (void)n;
  (void)means;
  (void)out;
  (void)k;
  (void)nans;
#endif
  return i;
}

// The output when every valid element has H list entries on either side:
// the means of all of them first, then the output, without a branch on the
// data but for the line a NaN element prints.
void average_all(Width lanes, const ValidList &valid, const double *series, std::size_t n,
                 std::size_t half, std::size_t terms, double divisor, double *means, double *out) {
  const std::size_t v = valid.count;
  const double *from = valid.from(v - half);
  if (lanes == Width::avx2) {
    window_means_avx2(from, v, terms, divisor, means);
  } else {
    window_means_baseline(from, v, terms, divisor, means);
  }
  means[v] = kGap;
  for (std::size_t j = 1; j < kQuad; ++j) {
    means[v + j] = 0.0;  // read by the last four at AVX2, not used
  }
  std::size_t k = 0;  // valid elements before position i
  std::size_t nans = 0;
  std::size_t i = 0;
  if (lanes == Width::avx2) {
    i = expand_avx2(series, n, means, out, k, nans);
  }
  for (; i < n; ++i) {
    const double x = series[i];
    const bool ok = is_valid(x);
    // Selected with a mask, without a branch on the data.
    const std::uint64_t keep = -static_cast<std::uint64_t>(ok);
    out[i] =
        std::bit_cast<double>((std::bit_cast<std::uint64_t>(means[k]) & keep) | (kGapBits & ~keep));
    k += ok ? 1 : 0;
    nans += x != x ? 1 : 0;
  }
  // No other line is printed here, so the order of these is kept.
  for (std::size_t j = 0; j < nans; ++j) {
    std::puts(kUnvalid);
  }
}

// The output element by element, when a window may run off the list: such
// an element takes the gap marker and prints its line.
void average_walk(const ValidList &valid, const double *series, std::size_t n, std::int64_t half,
                  double divisor, double *out) {
  const auto list_end = static_cast<std::int64_t>(3 * valid.count);
  // Index in the valid list of the next valid element of the middle third.
  auto k = static_cast<std::int64_t>(valid.count);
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
}

}  // namespace

double *run_avg(int n_in, const double *series_in, int window, double *out, Width lanes) {
  if (n_in <= 0) {
    return out;
  }
  const auto n = static_cast<std::size_t>(n_in);
  const SeriesInput input(series_in, out, n);
  if (!input.ok()) {
    fill_gap(out, n);
    return out;
  }
  const double *series = input.data();

  // Effective window: the next odd number, a negative window counting as 0.
  const std::int64_t w = window < 0 ? 0 : window;
  const std::int64_t width = (w % 2 == 1) ? w : w + 1;
  const std::int64_t half = (width - 1) / 2;
  const auto divisor = static_cast<double>(width);
  const std::size_t list_size = ValidList::storage(n, static_cast<std::size_t>(half));
  // The list, then the mean of every valid element of the middle (a spare
  // block, and one more read but not used after the last valid element).
  Workspace<double, 3 * kInlineElements> reals(list_size + n + 1 + ValidList::kSpare);
  if (!reals.ok()) {
    fill_gap(out, n);
    return out;
  }
  const ValidList valid = gather_valid<kAtLeastZero>(lanes, series, n, is_valid,
                                                     static_cast<std::size_t>(half), reals.data());
  if (static_cast<std::size_t>(half) <= valid.count) {
    average_all(lanes, valid, series, n, static_cast<std::size_t>(half),
                static_cast<std::size_t>(width), divisor, reals.data() + list_size, out);
  } else {
    average_walk(valid, series, n, half, divisor, out);
  }
  return out;
}

}  // namespace ardolin::filters
