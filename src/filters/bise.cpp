// Upper-envelope filter. One walk over the tripled series: every rise is
// kept, every drop is followed by a look-ahead for a recovery. Only the walk's
// results for the middle repetition are kept.
//
// Where the walk goes from a position c depends only on the series around
// c: the value before c is always the one at c - 1, whether the walk stepped
// or jumped there. So the walk's step from every position (1, or offset + 1
// after an answered drop, at most w) can be worked out for all positions
// at once, side by side in vector lanes, and the walk itself is then a
// chain of steps through that table. Its results are the series itself
// except where a drop is answered: the drop and the positions up to its
// recovery become gap markers, the recovery keeps its value. The walk ends
// where the last repetition starts: nothing after that reaches the middle.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "filters/filters.hpp"
#include "filters/tripled.hpp"
#include "scratch.hpp"

namespace ardolin::filters {

namespace {

// Windows up to this length take the table of steps, unrolled for each
// window, and search for the walk's start below. A longer window is rare
// and takes the walk position by position from position 1: there the search
// would cost more (each test takes the w - 1 steps before a position, each
// a look-ahead of w - 1) and succeed less often (the longer the window, the
// likelier one of those steps jumps over the position), while walking the
// first repetition costs only its n steps.
constexpr int kShortWindow = 8;

// A position p that no step from p - w + 1 .. p - 1 jumps over is visited by
// the walk whatever it did before: the last position it visits before p
// lies either below p - w + 1, and then its step of at most w ends at p at
// the latest, or in that range, and then it ends at p. The walk can start
// at such a p, close below the middle repetition, instead of at 1 (position
// 0 is never a drop and never in the middle). The search looks this far
// below the middle, first 4, then 16, then kStartSearch positions deep: on
// real series such a p comes within a few positions (only answered drops
// jump, and rarely over several positions in a row), so 64 is far beyond
// what they need, and it bounds the cost of an adversarial series to a few
// hundred comparisons; without a p in reach the walk starts at 1, which is
// only slower.
constexpr std::int64_t kStartSearch = 64;

// --- any window: the walk position by position --------------------------

// The accepted recovery after a drop at c (value at(c) below f = at(c - 1))
// among the candidates c + 1 .. end - 1: the first above the threshold and 0
// that regains f, else the highest such one (the earliest of equals).
// offset is 0 when there is none.
struct Recovery {
  double value = 0.0;
  std::int64_t offset = 0;
};

template <class At>
Recovery look_ahead(const At &at, std::int64_t c, std::int64_t end, double e, double f) {
  const double threshold = e + 0.2 * (f - e);
  Recovery r;
  for (std::int64_t i = c + 1; i < end; ++i) {
    const double v = at(i);
    if (v > threshold && v > r.value) {
      r.value = v;
      r.offset = i - c;
    }
    if (r.value >= f) {
      break;
    }
  }
  return r;
}

void walk(const double *series, std::size_t n, std::int64_t w, double *out) {
  std::memcpy(out, series, n * sizeof(double));
  const auto len = static_cast<std::int64_t>(3 * n);
  const auto rep = static_cast<std::int64_t>(n);
  // Tripled position p, 0 <= p < 3n.
  const auto at = [&](std::int64_t p) {
    return series[p < rep ? p : (p < 2 * rep ? p - rep : p - 2 * rep)];
  };
  const std::int64_t last = len - 1;
  const std::int64_t stop = 2 * rep;  // the walk's results from here are unused
  std::int64_t c = 1;
  double f = at(0);
  while (c < stop) {
    const double e = at(c);
    if (e >= f) {
      f = e;
      ++c;
      continue;
    }
    // c is a drop. The look-ahead covers c + 1 .. end - 1; the last element
    // of the tripled series is never a candidate.
    const std::int64_t end = c + w < len ? c + w : last;
    const Recovery r = look_ahead(at, c, end, e, f);
    if (r.offset == 0) {  // no candidate above both the threshold and 0
      f = e;
      ++c;
      continue;
    }
    // Gap markers from the drop up to the recovery, in the middle only.
    const std::int64_t lo = c < rep ? rep : c;
    const std::int64_t hi = c + r.offset < stop ? c + r.offset : stop;
    for (std::int64_t p = lo; p < hi; ++p) {
      out[p - rep] = kGap;
    }
    f = r.value;
    c += r.offset + 1;
  }
}

// --- short windows: a table of steps, then the chain ---------------------

// Positions handled per table; a table fits the first level of cache.
constexpr std::int64_t kBlock = 256;

// The values of tripled positions first .. first + count - 1 into dst;
// first + count <= 3n.
void copy_tripled(const double *series, std::int64_t n, std::int64_t first, std::int64_t count,
                  double *dst) {
  std::int64_t i = first % n;
  while (count > 0) {
    const std::int64_t chunk = n - i < count ? n - i : count;
    std::memcpy(dst, series + i, static_cast<std::size_t>(chunk) * sizeof(double));
    dst += chunk;
    count -= chunk;
    i = 0;
  }
}

// The table for count positions from b: step[j] is the walk's step from
// position b + j, read from x[j] = tripled position b + j - 1 onwards
// (count + W + 4 values, spares included). The look-ahead runs the same W - 1 candidates for
// every position, with masks instead of branches, as the walk position by
// position takes them: a candidate is taken while none has regained f yet,
// when it exceeds both the threshold and the best so far (which starts at
// 0). Comparisons are ordered, so a NaN is a drop that nothing answers.
// Offsets are carried as doubles, which the lanes hold exactly.
#if defined(__SSE2__)
template <int W>
void fill_steps_baseline(const double *x, std::int64_t count, std::int32_t *step) {
  const __m128d fifth = _mm_set1_pd(0.2);
  const __m128d one = _mm_set1_pd(1.0);
  const __m128d zero = _mm_setzero_pd();
  for (std::int64_t j = 0; j < count; j += 2) {
    const __m128d f = _mm_loadu_pd(x + j);
    const __m128d e = _mm_loadu_pd(x + j + 1);
    const __m128d rise = _mm_cmpge_pd(e, f);
    const __m128d threshold = _mm_add_pd(e, _mm_mul_pd(fifth, _mm_sub_pd(f, e)));
    __m128d best = zero;
    __m128d offset = zero;
    __m128d done = zero;
    for (int k = 1; k < W; ++k) {
      const __m128d v = _mm_loadu_pd(x + j + 1 + k);
      const __m128d take =
          _mm_andnot_pd(done, _mm_and_pd(_mm_cmpgt_pd(v, threshold), _mm_cmpgt_pd(v, best)));
      // A taken candidate exceeds the best, which is +0 or above, and k
      // exceeds every earlier offset: the maxima select them.
      best = _mm_max_pd(best, _mm_and_pd(take, v));
      offset = _mm_max_pd(offset, _mm_and_pd(take, _mm_set1_pd(k)));
      done = _mm_or_pd(done, _mm_cmpge_pd(best, f));
    }
    const __m128d s = _mm_add_pd(_mm_andnot_pd(rise, offset), one);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(step + j), _mm_cvttpd_epi32(s));
  }
}

// The same with four positions per vector.
template <int W>
ARDOLIN_FILTERS_AVX2 void fill_steps_avx2(const double *x, std::int64_t count, std::int32_t *step) {
  const __m256d fifth = _mm256_set1_pd(0.2);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d zero = _mm256_setzero_pd();
  for (std::int64_t j = 0; j < count; j += 4) {
    const __m256d f = _mm256_loadu_pd(x + j);
    const __m256d e = _mm256_loadu_pd(x + j + 1);
    const __m256d rise = _mm256_cmp_pd(e, f, _CMP_GE_OQ);
    const __m256d threshold = _mm256_add_pd(e, _mm256_mul_pd(fifth, _mm256_sub_pd(f, e)));
    __m256d best = zero;
    __m256d offset = zero;
    __m256d done = zero;
    for (int k = 1; k < W; ++k) {
      const __m256d v = _mm256_loadu_pd(x + j + 1 + k);
      const __m256d take =
          _mm256_andnot_pd(done, _mm256_and_pd(_mm256_cmp_pd(v, threshold, _CMP_GT_OQ),
                                               _mm256_cmp_pd(v, best, _CMP_GT_OQ)));
      best = _mm256_max_pd(best, _mm256_and_pd(take, v));
      offset = _mm256_max_pd(offset, _mm256_and_pd(take, _mm256_set1_pd(k)));
      done = _mm256_or_pd(done, _mm256_cmp_pd(best, f, _CMP_GE_OQ));
    }
    const __m256d s = _mm256_add_pd(_mm256_andnot_pd(rise, offset), one);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(step + j), _mm256_cvttpd_epi32(s));
  }
}

template <int W>
void fill_steps(Width width, const double *x, std::int64_t count, std::int32_t *step) {
  if (width == Width::avx2) {
    fill_steps_avx2<W>(x, count, step);
  } else {
    fill_steps_baseline<W>(x, count, step);
  }
}
#else
template <int W>
void fill_steps(Width /*width*/, const double *x, std::int64_t count, std::int32_t *step) {
  for (std::int64_t j = 0; j < count; ++j) {
    const double f = x[j];
    const double e = x[j + 1];
    const double threshold = e + 0.2 * (f - e);
    double best = 0.0;
    std::int32_t offset = 0;
    bool done = false;
    for (int k = 1; k < W; ++k) {
      const double v = x[j + 1 + k];
      const bool take = !done && v > threshold && v > best;
      best = take ? v : best;
      offset = take ? k : offset;
      done = done || best >= f;
    }
    step[j] = (e >= f ? 0 : offset) + 1;
  }
}
#endif

// The walk for a window of W, 2 <= W <= kShortWindow, on a series of
// n >= W + 5 elements (so that no look-ahead of the positions tabled, whole
// lanes included, reaches the last element of the tripled series).
//
// The chain keeps d, the distance from the current position to the next one
// the walk visits (0: this one). At a visited position the step s sets it to
// s - 1; elsewhere it counts down. A position is a gap marker exactly when
// d is 1 or more after it: the answered drop and the positions after it but
// for the recovery.
template <int W>
void step_walk(const double *series, std::size_t size, double *out, Width width) {
  const auto n = static_cast<std::int64_t>(size);
  const std::int64_t rep = n;
  const std::int64_t stop = 2 * n;
  // Spare positions for the last vector of four.
  double x[kBlock + W + 4];
  std::int32_t step[kBlock + 3];
  std::int64_t b = 1;
  std::int64_t count = 0;
  const auto table = [&](std::int64_t first) {
    b = first;
    count = stop - b < kBlock ? stop - b : kBlock;
    copy_tripled(series, n, b - 1, count + W + 4, x);
    fill_steps<W>(width, x, count, step);
  };

  // The start: the highest provably visited position below the middle,
  // searched close below it first. The table starts W below the lowest
  // position tried, so that the steps before each one are in it.
  std::int64_t start = 0;
  for (const std::int64_t depth : {std::int64_t{4}, std::int64_t{16}, kStartSearch}) {
    const std::int64_t lowest = rep - depth > 2 ? rep - depth : 2;
    table(lowest - W > 1 ? lowest - W : 1);
    for (std::int64_t p = rep - 1; p >= lowest && start == 0; --p) {
      bool visited = true;
      for (std::int64_t q = p - 1; q >= b && q > p - W && visited; --q) {
        visited = q + step[q - b] <= p;
      }
      start = visited ? p : 0;
    }
    if (start != 0) {
      break;
    }
  }
  if (start == 0) {
    start = 1;
    table(1);
  }

  // The chain is the one part that runs position by position; it keeps to
  // integer masks so that nothing in it branches on the data, and marks the
  // gap markers for a pass that writes the output.
  std::uint64_t gap[kBlock];
  const auto gap_bits = std::bit_cast<std::uint64_t>(kGap);
  std::int64_t d = 0;
  for (std::int64_t j = start - b;;) {
    const std::int64_t from = j;
    for (; j < count; ++j) {
      // Both successors are at hand before the test, which then selects.
      const std::int64_t visited = step[j] - 1;
      const std::int64_t between = d - 1;
      d = d == 0 ? visited : between;
      gap[j] = -static_cast<std::uint64_t>(d >= 1);
    }
    // Output for the positions of the middle repetition in this table.
    const std::int64_t first = b + from > rep ? b + from : rep;
    for (std::int64_t p = first; p < b + count; ++p) {
      const std::int64_t k = p - b;
      const auto value = std::bit_cast<std::uint64_t>(x[k + 1]);
      out[p - rep] = std::bit_cast<double>((gap[k] & gap_bits) | (~gap[k] & value));
    }
    if (b + count >= stop) {
      break;
    }
    table(b + count);
    j = 0;
  }
}

}  // namespace

double *bise(int n_in, const double *series_in, int window, double *out, Width width) {
  if (n_in <= 0) {
    return out;
  }
  const auto n = static_cast<std::size_t>(n_in);
  // The walk reads the series while it writes gap markers into out: an
  // overlapping out makes it read a copy.
  const SeriesInput input(series_in, out, n);
  if (!input.ok()) {
    fill_gap(out, n);
    return out;
  }
  const double *series = input.data();
  const bool tabled = n >= static_cast<std::size_t>(window) + 5 &&
                      with_window<2, 3, 4, 5, 6, 7, kShortWindow>(window, [&](auto w) {
                        step_walk<decltype(w)::value>(series, n, out, width);
                      });
  if (!tabled) {
    walk(series, n, window, out);
  }
  return out;
}

}  // namespace ardolin::filters
