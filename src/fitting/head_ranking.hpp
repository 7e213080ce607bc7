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

// values[0 .. count - 1] (count a multiple of V's lanes):
// when the precondition above holds, ranking[0 .. head - 1] (head <=
// count) receive what index_sort leaves there and the result is true;
// otherwise it is false and ranking's first head entries are unspecified.
template <class V>
bool rank_head(const double *values, int count, int head, int *ranking) {
  using Mask = decltype(V{} < V{});
  constexpr int kLanes = sizeof(V) / sizeof(double);
  const auto at = [&](int k) {
    V v;
    std::memcpy(&v, values + k, sizeof v);
    return v;
  };
  const auto lanes_sum = [](Mask m) {
    long long lanes[kLanes];
    std::memcpy(lanes, &m, sizeof lanes);
    long long s = 0;
    for (const long long x : lanes) {
      s += x;
    }
    return s;
  };
  const auto lanes_of = [](V v, double *out) { std::memcpy(out, &v, sizeof v); };

  // Least and greatest value; a NaN anywhere or a value below 0 (the bit
  // patterns of the values >= 0 ascend as they do) ends it.
  V low = at(0);
  V high = low;
  Mask unordered{};
  for (int k = 0; k < count; k += kLanes) {
    const V v = at(k);
    unordered |= v != v;
    low = v < low ? v : low;
    high = v > high ? v : high;
  }
  double lows[kLanes];
  double highs[kLanes];
  lanes_of(low, lows);
  lanes_of(high, highs);
  double least = lows[0];
  double greatest = highs[0];
  for (int l = 1; l < kLanes; ++l) {
    least = lows[l] < least ? lows[l] : least;
    greatest = highs[l] > greatest ? highs[l] : greatest;
  }
  if (lanes_sum(unordered) != 0 || !(least >= 0.0)) {
    return false;
  }

  // How many values are <= t.
  const auto at_most = [&](double t) {
    const V tv = V{} + t;
    Mask c0{};
    Mask c1{};
    int k = 0;
    for (; k + 2 * kLanes <= count; k += 2 * kLanes) {
      c0 -= at(k) <= tv;
      c1 -= at(k + kLanes) <= tv;
    }
    for (; k < count; k += kLanes) {
      c0 -= at(k) <= tv;
    }
    return lanes_sum(c0 + c1);
  };
  const auto key = [](double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  const auto value_of = [](std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
  };

  // A threshold t with head <= (values <= t) <= kHeadRankingCap, by
  // bisection of the bit patterns between the least and the greatest
  // value; at hi at least head values are <= it. When no such t is found
  // (more than kHeadRankingCap - head values equal the one at rank
  // head - 1, or head values equal the least), the head is not distinct.
  double threshold = greatest;
  if (count > kHeadRankingCap) {
    std::uint64_t hi = key(greatest);
    std::uint64_t lo = key(least);
    bool found = false;
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      const long long c = at_most(value_of(mid));
      if (c < head) {
        lo = mid;
      } else if (c > kHeadRankingCap) {
        hi = mid;
      } else {
        threshold = value_of(mid);
        found = true;
        break;
      }
    }
    if (!found) {
      return false;
    }
  }

  // The values <= threshold with their positions, padded to whole vectors
  // with +inf, which is below nothing.
  constexpr int kBlock = 4;  // picked values ranked at once
  constexpr int kPadded =
      (kHeadRankingCap + kBlock * kLanes) / (kBlock * kLanes) * (kBlock * kLanes);
  double picked[kPadded];
  int where[kPadded];
  int n = 0;
  for (int k = 0; k < count; ++k) {
    picked[n] = values[k];
    where[n] = k;
    n += values[k] <= threshold ? 1 : 0;
  }
  const int vecs = (n + kLanes - 1) / kLanes;
  for (int k = n; k < kPadded; ++k) {
    picked[k] = std::numeric_limits<double>::infinity();
  }

  // Each picked value's rank is the number of picked values below it (all
  // the others are above the threshold). Distinct values take distinct
  // ranks; two values of one rank below head are equal, and then the
  // head is not distinct. Blocks of kBlock values share each load.
  int slot[kPadded];
  for (int r = 0; r < kPadded; ++r) {
    slot[r] = -1;
  }
  bool distinct = true;
  for (int a = 0; a < n; a += kBlock) {
    V va[kBlock];
    Mask below[kBlock];
    for (int b = 0; b < kBlock; ++b) {
      va[b] = V{} + picked[a + b];
      below[b] = Mask{};
    }
    for (int v = 0; v < vecs; ++v) {
      V pv;
      std::memcpy(&pv, picked + v * kLanes, sizeof pv);
      for (int b = 0; b < kBlock; ++b) {
        below[b] -= pv < va[b];
      }
    }
    for (int b = 0; b < kBlock && a + b < n; ++b) {
      const long long r = lanes_sum(below[b]);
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

}  // namespace
}  // namespace ardolin::fitting
