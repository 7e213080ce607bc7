/*
 * Checks an index sort that leaves the values in place and orders their positions, and two helpers
 * for fit cost and maximum. sort fills the index array itself, while partition, quicksort and swap
 * work on one the caller has filled. The large inputs are sorted in a thread with a small stack,
 * where recursion that goes too deep crashes the test program.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "ardolin/ardolin.h"
#include "support.hpp"

namespace {

using testing_support::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<int> ranked(const std::vector<double> &v) {
  // -7 is no valid position, so an entry left unwritten shows up.
  std::vector<int> idx(v.size(), -7);
  sort(v.data(), idx.data(), static_cast<int>(v.size()));
  return idx;
}

// Ties need not keep their order: {1, 1, 0, 0} gives {3, 2, 1, 0}, with both pairs reversed. A
// change of pivot or comparison can fail here even if it still sorts correctly.
TEST(IndexSort, TieOrderOfThePartitionScheme) {
  const std::vector<std::pair<std::vector<double>, std::vector<int>>> cases = {
      {{5, 5, 5, 5, 5}, {0, 1, 2, 3, 4}},
      {{3, 1, 2}, {1, 2, 0}},
      {{1, 3, 3, 2, 3}, {0, 3, 2, 1, 4}},
      {{1, 1, 0, 0}, {3, 2, 1, 0}},
      {{2, 1, 2, 1, 2, 1}, {5, 1, 3, 2, 4, 0}},
      {{0.2, 0.8, 0.5, 0.8, 0.1, 0.8, 0.3, 0.9, 0.8, 0.4}, {4, 0, 6, 9, 2, 5, 1, 3, 8, 7}},
      {{0.5, 1.0, 0.25, 1.0, 0.5, 1.0, 0.25, 0.75}, {2, 6, 0, 4, 7, 5, 1, 3}},
      {{7}, {0}},
  };
  for (const auto &[values, index] : cases) {
    EXPECT_EQ(ranked(values), index);
  }
}

TEST(IndexSort, EmptyWritesNothing) {
  int idx = -7;
  const double v = 1.0;
  sort(&v, &idx, 0);
  sort(&v, &idx, -3);
  EXPECT_EQ(idx, -7);
}

TEST(IndexSort, NaNRanksBelowEveryNumber) {
  const std::vector<double> v = {0.3, kNaN, -kInf, 0.1, kNaN, 0.2, kNaN};
  const auto idx = ranked(v);
  std::vector<int> sorted_idx = idx;
  std::sort(sorted_idx.begin(), sorted_idx.end());
  std::vector<int> all(v.size());
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(sorted_idx, all);  // a permutation
  // The order of the NaNs among themselves is left open; the numbers after them have just one
  // right order.
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isnan(v[idx[k]])) << k;
  EXPECT_EQ(std::vector<int>(idx.begin() + 3, idx.end()), (std::vector<int>{2, 3, 5, 0}));
}

// For {3, 1, 2} the result 1 is the place where the value 2 comes to rest, with 1 before it and 3
// after.
TEST(IndexSort, PartitionPieces) {
  const std::vector<double> equal = {2, 2, 2, 2};
  std::vector<int> idx = {0, 1, 2, 3};
  EXPECT_EQ(partition(0, 3, equal.data(), idx.data()), 3);
  EXPECT_EQ(idx, (std::vector<int>{0, 1, 2, 3}));

  const std::vector<double> v = {3, 1, 2};
  idx = {0, 1, 2};
  const int p = partition(0, 2, v.data(), idx.data());
  EXPECT_EQ(p, 1);
  EXPECT_EQ(idx, (std::vector<int>{1, 2, 0}));

  idx = {0, 1, 2};
  quicksort(2, 1, v.data(), idx.data());  // empty range
  EXPECT_EQ(idx, (std::vector<int>{0, 1, 2}));
  swap(0, 2, idx.data());
  EXPECT_EQ(idx, (std::vector<int>{2, 1, 0}));
  swap(1, 1, idx.data());
  EXPECT_EQ(idx, (std::vector<int>{2, 1, 0}));
}

// The scheme nests as deep as the range is long on some inputs; the sort
// must still run in a small stack.
void *sort_in_thread(void *arg) {
  auto *values = static_cast<std::vector<double> *>(arg);
  std::vector<int> idx(values->size());
  sort(values->data(), idx.data(), static_cast<int>(values->size()));
  for (std::size_t k = 1; k < idx.size(); ++k) {
    if ((*values)[idx[k - 1]] > (*values)[idx[k]]) return values;  // failure
  }
  return nullptr;
}

void expect_sorts_in_small_stack(std::vector<double> values) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{128} * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, sort_in_thread, &values), 0);
  // Starts non-null, so a join that stores nothing counts as a failure. The join also keeps values
  // alive while the thread reads it.
  void *result = &values;
  pthread_join(thread, &result);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(result, nullptr);
}

TEST(IndexSort, BoundedNesting) {
  const int big = 1000000;
  std::vector<double> ascending(big);
  std::iota(ascending.begin(), ascending.end(), 0.0);
  expect_sorts_in_small_stack(ascending);
  expect_sorts_in_small_stack(std::vector<double>(big, 0.5));

  // Descending input nests one level per element in the plain scheme.
  std::vector<double> descending(8000);
  // Runs from 8000 down to 1. Spread over 8000 levels, 128 KiB leaves about 16 bytes each, too
  // little for one nested call per element.
  for (std::size_t i = 0; i < descending.size(); ++i) {
    descending[i] = static_cast<double>(descending.size() - i);
  }
  expect_sorts_in_small_stack(descending);
}

// The cost is a mean of squares over the observations used: (0.0625 + 0.0625) / 2 = 0.0625. With
// none used it is NaN.
TEST(FitCost, SkipsObservationsNotAboveZero) {
  const double obs[] = {0.5, -1.0, 0.0, 0.25};
  const double model[] = {0.25, 9, 9, 0.5};
  EXPECT_EQ(condition(obs, model, 4), 0.0625);
  const double none[] = {-1.0, 0.0, kNaN};
  EXPECT_TRUE(std::isnan(condition(none, model, 3)));
  EXPECT_TRUE(std::isnan(condition(obs, model, 0)));
}

// The first element is the starting value even for count 0, so the array needs at least one. A
// later NaN never compares greater and is passed over, but a leading NaN stays.
TEST(Maximum, FirstElementAndStrictComparison) {
  const double a[] = {1, kNaN, 3};
  EXPECT_EQ(maximum(a, 3), 3);
  const double b[] = {kNaN, 2, 3};
  EXPECT_TRUE(std::isnan(maximum(b, 3)));
  const double c[] = {4, 9};
  EXPECT_EQ(maximum(c, 0), 4);
  EXPECT_EQ(maximum(c, 1), 4);
  EXPECT_EQ(maximum(c, 2), 9);
}

}  // namespace
