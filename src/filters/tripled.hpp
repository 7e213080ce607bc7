// The tripled-series layout shared by the filters: the series written three
// times in a row, so that its first and last elements have neighbours taken
// across the ends. bise walks the whole layout, reading position p as
// series[p mod n]; runAVG and SavGol only need the valid elements of it, in
// the same order. Also here: the input every filter reads (a copy when the
// output overlaps the series) and the working arrays of one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#include "filters/filters.hpp"
#include "scratch.hpp"

// Marks a function compiled for AVX2: it runs only where width_supported
// says so. A kernel written once as an always-inline body is wrapped twice,
// once with it and once without, and the compiler vectorises each copy for
// its own width.
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ARDOLIN_FILTERS_AVX2 __attribute__((target("avx2")))
#else
#define ARDOLIN_FILTERS_AVX2
#endif

namespace ardolin::filters {

// The filters' notions of a valid element as AVX comparison predicates
// against 0: at least 0 (runAVG), and not at most 0 (SavGol, NaN valid).
inline constexpr int kAtLeastZero = 0x1D;
inline constexpr int kNotAtMostZero = 0x16;
#if defined(__x86_64__) || defined(__i386__)
static_assert(kAtLeastZero == _CMP_GE_OQ && kNotAtMostZero == _CMP_NLE_UQ);
#endif

// Four doubles side by side, for the sums that the filters form in vector
// lanes: one register at AVX2, two at the baseline. Only arithmetic is done
// on it, lane by lane.
using Quad = double __attribute__((vector_size(32)));
inline constexpr std::size_t kQuad = 4;

// Working array of one call. The usual series are short, and obtaining
// their few kilobytes from the heap would cost more than the filtering:
// up to Inline elements live on the stack; longer requests come from the
// heap, and ok() is false when that fails. Every element is written before
// it is read, so neither is cleared first (clearing the arrays of a long
// series would cost as much as filtering it).
template <class T, std::size_t Inline>
class Workspace {
 public:
  explicit Workspace(std::size_t count) noexcept
      : heap_(count > Inline && count <= SIZE_MAX / sizeof(T)
                  ? static_cast<T *>(std::malloc(count * sizeof(T)))
                  : nullptr),
        ok_(count <= Inline || heap_ != nullptr) {}
  ~Workspace() {
    if (heap_ != nullptr) {
      std::free(heap_);
    }
  }
  Workspace(const Workspace &) = delete;
  Workspace &operator=(const Workspace &) = delete;
  Workspace(Workspace &&) = delete;
  Workspace &operator=(Workspace &&) = delete;

  [[nodiscard]] bool ok() const noexcept { return ok_; }
  [[nodiscard]] T *data() noexcept { return heap_ != nullptr ? heap_ : local_; }

 private:
  T local_[Inline];
  T *heap_;
  bool ok_;
};

// Elements of the usual series held on the stack: a few years of 8-day or
// 16-day composites.
inline constexpr std::size_t kInlineElements = 512;

// Whether the n doubles from a and the n doubles from b share an element.
inline bool overlaps(const double *a, const double *b, std::size_t n) {
  const std::less<const double *> before;
  return before(a, b + n) && before(b, a + n);
}

// The series a filter reads. A filter writes out while it still reads its
// series; when out overlaps the series (in place, or shifted by any number
// of elements either way), those writes would change what is still to be
// read. The filter then reads a copy, so that every overlap gives exactly
// what a separate output gives.
class SeriesInput {
 public:
  SeriesInput(const double *series, const double *out, std::size_t n) noexcept
      : copy_(overlaps(series, out, n) ? n : 0), data_(series) {
    if (copy_.ok() && overlaps(series, out, n)) {
      double *copy = copy_.data();
      std::memcpy(copy, series, n * sizeof(double));
      data_ = copy;
    }
  }

  [[nodiscard]] bool ok() const noexcept { return copy_.ok(); }
  [[nodiscard]] const double *data() const noexcept { return data_; }

 private:
  Workspace<double, kInlineElements> copy_;
  const double *data_;
};

// Calls run(std::integral_constant<int, W>{}) for the W among Ws that equals
// the runtime window w, so that a kernel can be unrolled for it; false when
// w is none of them.
template <int... Ws, class Run>
bool with_window(int w, Run &&run) {
  return ((w == Ws && (run(std::integral_constant<int, Ws>{}), true)) || ...);
}

// The valid elements of a tripled series, in tripled order, held in caller
// storage. With V valid elements in the series, list entry k (0 <= k < 3V)
// is valid element k mod V. A walk over the middle repetition reads only
// the entries near the middle's own [V, 2V): the list keeps the entries
// [V - margin, 2V + margin), margin <= V, which is V + 2 margin values
// instead of 3V.
struct ValidList {
  std::size_t count = 0;   // V
  std::size_t margin = 0;  // entries kept on either side of the middle
  double *values = nullptr;

  // Entries after the list, zero: sums formed eight at a time may read up
  // to seven entries past the last one they need (and the gathering below
  // stores one past the middle).
  static constexpr std::size_t kSpare = 2 * kQuad;

  // Storage for the list of a series of n elements with a margin of at
  // most wanted: the middle is placed before V is known, and the list is
  // gathered without a branch on the data, each element stored and only
  // the valid ones advancing.
  static std::size_t storage(std::size_t n, std::size_t wanted) {
    return n + 2 * (wanted < n ? wanted : n) + kSpare;
  }

  // The kept entries from list entry k on, V - margin <= k < 2V + margin.
  [[nodiscard]] const double *from(std::size_t k) const noexcept {
    return values + (k + margin - count);
  }
};

// Lane moves for four doubles, as pairs of 32-bit indices of one AVX2
// permute, by the 4-bit mask of the lanes that hold a valid element:
// compress moves the valid lanes to the front in order; expand moves the
// front lanes out to the valid ones (lane j takes the lane whose number is
// how many valid lanes precede j). count is the number of valid lanes.
struct LaneMoves {
  std::int32_t compress[16][8] = {};
  std::int32_t expand[16][8] = {};
  std::int32_t count[16] = {};
};

constexpr LaneMoves make_lane_moves() {
  LaneMoves moves;
  for (std::size_t mask = 0; mask < 16; ++mask) {
    std::size_t front = 0;
    for (std::size_t lane = 0; lane < 4; ++lane) {
      if ((mask >> lane & 1U) != 0) {
        moves.compress[mask][2 * front] = static_cast<std::int32_t>(2 * lane);
        moves.compress[mask][2 * front + 1] = static_cast<std::int32_t>(2 * lane + 1);
        moves.expand[mask][2 * lane] = static_cast<std::int32_t>(2 * front);
        moves.expand[mask][2 * lane + 1] = static_cast<std::int32_t>(2 * front + 1);
        ++front;
      }
    }
    moves.count[mask] = static_cast<std::int32_t>(front);
  }
  return moves;
}

inline constexpr LaneMoves kLaneMoves = make_lane_moves();

// Stores the elements for which the comparison Compare (an AVX comparison
// predicate against 0) holds from series to middle, in order, and their
// indices to positions when it is given; returns how many. Four elements
// at a time: the valid ones are moved to the front of a vector that is
// stored whole, the next store starting where they end (so up to three
// elements past the last are written, within the spare of the storage).
// The elements after the last whole four are left to the caller.
template <int Compare>
ARDOLIN_FILTERS_AVX2 std::size_t compress_avx2(const double *series, std::size_t n, double *middle,
                                               std::ptrdiff_t *positions, std::size_t &done) {
#if defined(__x86_64__) || defined(__i386__)
  std::size_t k = 0;
  std::size_t i = 0;
  const __m256d zero = _mm256_setzero_pd();
  const __m256i four = _mm256_set1_epi64x(4);
  __m256i index = _mm256_setr_epi64x(0, 1, 2, 3);  // i .. i + 3
  for (; i + 4 <= n; i += 4) {
    const __m256d x = _mm256_loadu_pd(series + i);
    const int mask = _mm256_movemask_pd(_mm256_cmp_pd(x, zero, Compare));
    const __m256i move =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kLaneMoves.compress[mask]));
    _mm256_storeu_pd(middle + k,
                     _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(x), move)));
    if (positions != nullptr) {
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(positions + k),
                          _mm256_permutevar8x32_epi32(index, move));
      index = _mm256_add_epi64(index, four);
    }
    k += static_cast<std::size_t>(kLaneMoves.count[mask]);
  }
  done = i;
  return k;
#else
  (void)series;
  (void)n;
  (void)middle;
  (void)positions;
  done = 0;
  return 0;
#endif
}

// Gathers the elements of the series for which valid(x) holds into storage
// of ValidList::storage(n, wanted) doubles, keeping min(wanted, V) entries
// on either side of the middle. When positions is given (n + 4 entries), it
// receives each valid element's index in the series, in order. Compare is
// valid(x) as an AVX comparison predicate against 0, for the AVX2 width.
template <int Compare, class Valid>
ValidList gather_valid(Width width, const double *series, std::size_t n, Valid valid,
                       std::size_t wanted, double *storage, std::ptrdiff_t *positions = nullptr) {
  const std::size_t reserve = wanted < n ? wanted : n;
  double *middle = storage + reserve;
  std::size_t k = 0;
  std::size_t i = 0;
  if (width == Width::avx2) {
    k = compress_avx2<Compare>(series, n, middle, positions, i);
  }
  if (positions == nullptr) {
    for (; i < n; ++i) {
      middle[k] = series[i];
      k += valid(series[i]) ? 1 : 0;
    }
  } else {
    for (; i < n; ++i) {
      middle[k] = series[i];
      positions[k] = static_cast<std::ptrdiff_t>(i);
      k += valid(series[i]) ? 1 : 0;
    }
  }
  ValidList vl;
  vl.count = k;
  vl.margin = reserve < k ? reserve : k;
  vl.values = middle - vl.margin;
  // The last margin entries of the first repetition and the first margin of
  // the last one.
  for (std::size_t j = 0; j < vl.margin; ++j) {
    vl.values[j] = middle[k - vl.margin + j];
    middle[k + j] = middle[j];
  }
  for (std::size_t j = 0; j < ValidList::kSpare; ++j) {
    middle[k + vl.margin + j] = 0.0;
  }
  return vl;
}

}  // namespace ardolin::filters
