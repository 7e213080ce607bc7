// The tripled-series layout shared by the filters: the series written three
// times in a row, so that its first and last elements have neighbours taken
// across the ends. bise walks the whole layout, reading position p as
// series[p mod n]; runAVG and SavGol only need the valid elements of it, in
// the same order. Also here: the input every filter reads (a copy when the
// output overlaps the series) and the working arrays of one call.
#pragma once

#include <cstddef>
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
#define ARDOLIN_FILTERS_AVX2 __attribute__((target("avx2")))
#else
#define ARDOLIN_FILTERS_AVX2
#endif

namespace ardolin::filters {

// Four doubles side by side, for the sums that the filters form in vector
// lanes: one register at AVX2, two at the baseline. Only arithmetic is done
// on it, lane by lane.
using Quad = double __attribute__((vector_size(32)));
inline constexpr std::size_t kQuad = 4;

// Working array of one call. The usual series are short, and obtaining
// their few kilobytes from the heap would cost more than the filtering:
// up to Inline elements live on the stack; longer requests are obtained
// zero-filled from the heap, and ok() is false when that fails. Every
// element is written before it is read, so the stack copy is not cleared.
template <class T, std::size_t Inline>
class Workspace {
 public:
  explicit Workspace(std::size_t count) noexcept : heap_(count > Inline ? count : 0) {}

  [[nodiscard]] bool ok() const noexcept { return heap_.ok(); }
  [[nodiscard]] T *data() noexcept {
    return heap_.data() != nullptr ? heap_.data() : local_;
  }

 private:
  T local_[Inline];
  Scratch<T> heap_;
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

// Gathers the elements of the series for which valid(x) holds into storage
// of ValidList::storage(n, wanted) doubles, keeping min(wanted, V) entries
// on either side of the middle. When positions is given (n + 1 entries), it
// receives each valid element's index in the series, in order.
template <class Valid>
ValidList gather_valid(const double *series, std::size_t n, Valid valid,
                       std::size_t wanted, double *storage,
                       std::ptrdiff_t *positions = nullptr) {
  const std::size_t reserve = wanted < n ? wanted : n;
  double *middle = storage + reserve;
  std::size_t k = 0;
  if (positions == nullptr) {
    for (std::size_t i = 0; i < n; ++i) {
      middle[k] = series[i];
      k += valid(series[i]) ? 1 : 0;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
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
