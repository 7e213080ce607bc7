// Index sort by quicksort with the last entry of each range as pivot. The
// partition scheme fixes the order of equal values, and the fits depend on
// that order, so no other pivot choice is used. Two things keep it safe on
// the inputs where that scheme is at its worst (ascending or constant):
// a range that already ascends is left as it is, which is exactly what
// partitioning it would do, and the smaller side of a partition is sorted by
// recursion while the larger one is handled by the loop, so the nesting depth
// stays below log2(n).
//
// NaN ranks below every number and equal to any other NaN. With that order
// every comparison is a total preorder, so the scans stop and the sort ends.
#include <cmath>

#include "fitting/fitting.hpp"

namespace ardolin::fitting {

namespace {

// a <= b with NaN as the least value.
inline bool at_most(double a, double b) { return std::isnan(a) || (!std::isnan(b) && a <= b); }
inline bool at_least(double a, double b) { return at_most(b, a); }
inline bool above(double a, double b) { return !at_most(a, b); }

bool ascends(int lo, int hi, const double *values, const int *index) {
  for (int k = lo; k < hi; ++k) {
    if (!at_most(values[index[k]], values[index[k + 1]])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void swap_entries(int a, int b, int *index) {
  const int t = index[a];
  index[a] = index[b];
  index[b] = t;
}

int partition(int lo, int hi, const double *values, int *index) {
  const double pivot = values[index[hi]];
  int i = lo;
  int j = hi - 1;
  for (;;) {
    while (at_most(values[index[i]], pivot) && i < hi) {
      ++i;
    }
    while (at_least(values[index[j]], pivot) && j > lo) {
      --j;
    }
    if (i >= j) {
      break;
    }
    swap_entries(i, j, index);
  }
  if (above(values[index[i]], pivot)) {
    swap_entries(i, hi, index);
  }
  return i;
}

void quick_sort(int lo, int hi, const double *values, int *index) {
  while (lo < hi) {
    if (ascends(lo, hi, values, index)) {
      return;
    }
    const int p = partition(lo, hi, values, index);
    if (p - lo < hi - p) {
      quick_sort(lo, p - 1, values, index);
      lo = p + 1;
    } else {
      quick_sort(p + 1, hi, values, index);
      hi = p - 1;
    }
  }
}

void sort_top(const double *values, int *index, int n, int count) {
  // Only ranges that hold one of the last count positions can change them:
  // a partition never moves entries across the range it works on.
  const int first = n - count;
  int lo = 0;
  int hi = n - 1;
  while (lo < hi && hi >= first) {
    if (ascends(lo, hi, values, index)) {
      return;
    }
    const int p = partition(lo, hi, values, index);
    if (p < first) {
      lo = p + 1;
    } else {
      // The right side lies wholly inside the wanted tail: sort it fully.
      quick_sort(p + 1, hi, values, index);
      hi = p - 1;
    }
  }
}

void sort_head(const double *values, int *index, int n, int count) {
  // The mirror image of sort_top: only ranges that hold one of the first
  // count positions are partitioned.
  const int last = count - 1;
  int lo = 0;
  int hi = n - 1;
  while (lo < hi && lo <= last) {
    if (ascends(lo, hi, values, index)) {
      return;
    }
    const int p = partition(lo, hi, values, index);
    if (p > last) {
      hi = p - 1;
    } else {
      // The left side lies wholly inside the wanted head: sort it fully.
      quick_sort(lo, p - 1, values, index);
      lo = p + 1;
    }
  }
}

void candidate_centres(const double *series, int n, int count, int *index, int *centres) {
  for (int i = 0; i < n; ++i) {
    index[i] = i;
  }
  sort_top(series, index, n, count);
  for (int k = 0; k < count; ++k) {
    centres[k] = index[n - 1 - k];
  }
}

void index_sort(const double *values, int *index, int n) {
  if (n <= 0) {
    return;
  }
  for (int i = 0; i < n; ++i) {
    index[i] = i;
  }
  quick_sort(0, n - 1, values, index);
}

}  // namespace ardolin::fitting
