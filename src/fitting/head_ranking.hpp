// The head of index_sort's ranking without the sort, where it follows from
// the values alone.
//
// index_sort's order of equal values is fixed by its partition scheme; of
// distinct values it is simply ascending. So when no value is NaN and the
// head smallest values are distinct from each other and from the rest, the
// first head entries of the ranking are the positions of those values,
// smallest first, whatever the scheme. rank_head finds them with passes
// that take no branch on the data (a quicksort's compares are mispredicted
// about every other time) and reports whether that precondition held.
//
// It is compiled once per kernel level: fast_fits.inc includes it under the
// level's target, and the tests include it at the baseline. Everything here
// has internal linkage, so the levels' copies never meet at link time. It
// includes nothing: the includer provides <cstdint>, <cstring> and <limits>.
#pragma once

namespace ardolin::fitting {
namespace {

// The most values at or below the threshold that are ranked (a few more
// than the head): the bisection stops at a threshold with between head and
// this many values at or below it. Ranking costs the square of the count.
inline constexpr int kHeadRankingCap = 120;

// The parts of rank_head, always inlined into it: the including kernel then
// compiles as if rank_head were one function (left to the inliner's own
// choices, the parts cost the logistic kernel about 2%).
namespace head_ranking {

template <class V>
using Mask = decltype(V{} < V{});
template <class V>
inline constexpr int kLanes = sizeof(V) / sizeof(double);

template <class V>
[[gnu::always_inline]] inline V at(const double *values, int k) {
  V v;
  std::memcpy(&v, values + k, sizeof v);
  return v;
}

// The sum of the lanes of m (each 0 or -1).
template <class V>
[[gnu::always_inline]] inline long long lanes_sum(Mask<V> m) {
  long long lanes[kLanes<V>];
  std::memcpy(lanes, &m, sizeof lanes);
  long long s = 0;
  for (const long long x : lanes) {
    s += x;
  }
  return s;
}

// The least and greatest of values[0 .. count - 1]; false when one is NaN
// or one is below 0 (the bit patterns of the values >= 0 ascend as they
// do).
template <class V>
[[gnu::always_inline]] inline bool value_range(const double *values, int count, double *least_out,
                                               double *greatest_out) {
  constexpr int kL = kLanes<V>;
  V low = at<V>(values, 0);
  V high = low;
  Mask<V> unordered{};
  for (int k = 0; k < count; k += kL) {
    const V v = at<V>(values, k);
    unordered |= v != v;
    low = v < low ? v : low;
    high = v > high ? v : high;
  }
  double lows[kL];
  double highs[kL];
  std::memcpy(lows, &low, sizeof low);
  std::memcpy(highs, &high, sizeof high);
  double least = lows[0];
  double greatest = highs[0];
  for (int l = 1; l < kL; ++l) {
    least = lows[l] < least ? lows[l] : least;
    greatest = highs[l] > greatest ? highs[l] : greatest;
  }
  if (lanes_sum<V>(unordered) != 0 || !(least >= 0.0)) {
    return false;
  }
  *least_out = least;
  *greatest_out = greatest;
  return true;
}

// How many of values[0 .. count - 1] are <= t.
template <class V>
[[gnu::always_inline]] inline long long at_most(const double *values, int count, double t) {
  constexpr int kL = kLanes<V>;
  const V tv = V{} + t;
  Mask<V> c0{};
  Mask<V> c1{};
  int k = 0;
  for (; k + 2 * kL <= count; k += 2 * kL) {
    c0 -= at<V>(values, k) <= tv;
    c1 -= at<V>(values, k + kL) <= tv;
  }
  for (; k < count; k += kL) {
    c0 -= at<V>(values, k) <= tv;
  }
  return lanes_sum<V>(c0 + c1);
}

[[gnu::always_inline]] inline std::uint64_t key(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
[[gnu::always_inline]] inline double value_of(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// A threshold t with head <= (values <= t) <= kHeadRankingCap, by bisection
// of the bit patterns between the least and the greatest value; at hi at
// least head values are <= it. False when no such t is found (more than
// kHeadRankingCap - head values equal the one at rank head - 1, or head
// values equal the least): the head is not distinct.
template <class V>
[[gnu::always_inline]] inline bool bisect(const double *values, int count, int head, double least,
                                          double greatest, double *t) {
  std::uint64_t hi = key(greatest);
  std::uint64_t lo = key(least);
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const long long c = at_most<V>(values, count, value_of(mid));
    if (c < head) {
      lo = mid;
    } else if (c > kHeadRankingCap) {
      hi = mid;
    } else {
      *t = value_of(mid);
      return true;
    }
  }
  return false;
}

// The ranking's head from the values <= t: each picked value's rank is the
// number of picked values below it (all the others are above the
// threshold). Distinct values take distinct ranks; two values of one rank
// below head are equal, and then the head is not distinct (false). Blocks
// of kBlock values share each load.
template <class V>
[[gnu::always_inline]] inline bool rank_below(const double *values, int count, int head, double t,
                                              int *ranking) {
  constexpr int kL = kLanes<V>;
  // The values <= t with their positions, padded to whole vectors with
  // +inf, which is below nothing.
  constexpr int kBlock = 4;  // picked values ranked at once
  constexpr int kPadded = (kHeadRankingCap + kBlock * kL) / (kBlock * kL) * (kBlock * kL);
  double picked[kPadded];
  int where[kPadded];
  int n = 0;
  for (int k = 0; k < count; ++k) {
    picked[n] = values[k];
    where[n] = k;
    n += values[k] <= t ? 1 : 0;
  }
  const int vecs = (n + kL - 1) / kL;
  for (int k = n; k < kPadded; ++k) {
    picked[k] = std::numeric_limits<double>::infinity();
  }
  int slot[kPadded];
  for (int r = 0; r < kPadded; ++r) {
    slot[r] = -1;
  }
  bool distinct = true;
  for (int a = 0; a < n; a += kBlock) {
    V va[kBlock];
    Mask<V> below[kBlock];
    for (int b = 0; b < kBlock; ++b) {
      va[b] = V{} + picked[a + b];
      below[b] = Mask<V>{};
    }
    for (int v = 0; v < vecs; ++v) {
      const V pv = at<V>(picked, v * kL);
      for (int b = 0; b < kBlock; ++b) {
        below[b] -= pv < va[b];
      }
    }
    for (int b = 0; b < kBlock && a + b < n; ++b) {
      const long long r = lanes_sum<V>(below[b]);
      distinct = distinct && (r >= head || slot[r] < 0);
      slot[r] = where[a + b];
    }
  }
  for (int r = 0; r < head; ++r) {
    ranking[r] = slot[r];
    distinct = distinct && slot[r] >= 0;
  }
  return distinct;
}

}  // namespace head_ranking

// values[0 .. count - 1] (count a multiple of V's lanes):
// when the precondition above holds, ranking[0 .. head - 1] (head <=
// count) receive what index_sort leaves there and the result is true;
// otherwise it is false and ranking's first head entries are unspecified.
template <class V>
bool rank_head(const double *values, int count, int head, int *ranking) {
  double least = 0.0;
  double greatest = 0.0;
  if (!head_ranking::value_range<V>(values, count, &least, &greatest)) {
    return false;
  }
  double threshold = greatest;
  if (count > kHeadRankingCap &&
      !head_ranking::bisect<V>(values, count, head, least, greatest, &threshold)) {
    return false;
  }
  return head_ranking::rank_below<V>(values, count, head, threshold, ranking);
}

}  // namespace
}  // namespace ardolin::fitting
