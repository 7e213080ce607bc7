// What a host sees: every operation found by name in the loaded module, input
// series left unchanged, the output's own address returned, and no state
// carried from one call to the next.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "support.hpp"

namespace {

using testing_support::same_bits;

TEST(Boundary, HostFindsEveryOperationByName) {
  // RTLD_NOW resolves the module's undefined functions at load time, so a missing dependency fails
  // here and not at a later call. RTLD_LOCAL keeps its names out of the global scope, and the
  // lookups below go through the handle.
  void *lib = dlopen(ARDOLIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  const char *names[] = {
      "bise",      "condition",   "sort",         "quicksort", "partition",    "swap",
      "maximum",   "gaussianfct", "gauss",        "runAVG",    "SavGol",       "asymgaussianfct",
      "asymgauss", "sigmoidfct",  "sigmoid",      "getBits",   "getLandWater", "getCloudmask",
      "getDayNo",  "date2doy",    "getDaysCount", "isLeap",    "getFullYear"};
  for (const char *name : names) {
    // The lookup uses the plain name, so an operation exported with C++ name mangling would not be
    // found.
    EXPECT_NE(dlsym(lib, name), nullptr) << name;
  }
  // Called through the looked-up address, with everything by address.
  using BiseFn = double *(*)(const int *, const double *, const int *, double *);
  // The cast is unchecked: BiseFn must match the exported signature exactly, or the call below is
  // undefined.
  auto fn = reinterpret_cast<BiseFn>(dlsym(lib, "bise"));
  ASSERT_NE(fn, nullptr);
  const std::vector<double> s = {4, 5, 2, 6, 5};
  std::vector<double> out(5);
  const int n = 5;
  const int w = 3;
  EXPECT_EQ(fn(&n, s.data(), &w, out.data()), out.data());
  EXPECT_TRUE(same_bits(out, {-1, 5, -1, 6, 5}));
  // The module is closed only after the last call through fn, whose address may be unmapped from
  // here on.
  EXPECT_EQ(dlclose(lib), 0);
}

// Each host-facing series operation, called on (n, series, out).
struct SeriesOp {
  const char *name;
  std::function<double *(const int *, const double *, double *)> call;
};

std::vector<SeriesOp> series_ops() {
  // These are static because the lambdas capture nothing and pass the addresses on after this
  // function has returned.
  static const int window = 3;
  static const double coef[5] = {-0.0857, 0.3429, 0.4857, 0.3429, -0.0857};
  static const int count = 5;
  static const double scale = 0.1;
  static const double offset = 0.05;
  static const double base = 0.1;
  static const double amp = 0.6;
  return {
      {"bise", [](const int *n, const double *s, double *o) { return bise(n, s, &window, o); }},
      {"runAVG", [](const int *n, const double *s, double *o) { return runAVG(n, s, &window, o); }},
      {"SavGol",
       [](const int *n, const double *s, double *o) { return SavGol(n, s, coef, &count, o); }},
      {"gauss", [](const int *n, const double *s,
                   double *o) { return gauss(n, s, nullptr, &scale, &offset, o); }},
      {"asymgauss", [](const int *n, const double *s,
                       double *o) { return asymgauss(n, s, nullptr, &scale, &offset, o); }},
      {"sigmoid",
       [](const int *n, const double *s, double *o) { return sigmoid(n, s, &base, &amp, o); }},
  };
}

TEST(Boundary, InputUnchangedOutputReturnedRepeatable) {
  std::mt19937_64 rng(1);
  for (const auto &op : series_ops()) {
    for (std::size_t n : {8, 23, 36}) {
      const auto series = testing_support::random_series(rng, n);
      const auto copy = series;
      const int len = static_cast<int>(n);
      const int len_copy = len;
      // The two outputs start with different fills, 7 and 9, so an element that a call leaves
      // unwritten makes them differ in the comparison below.
      std::vector<double> first(n, 7.0);
      std::vector<double> second(n, 9.0);
      ::testing::internal::CaptureStdout();
      // Standard output is captured around both calls and the text dropped. The capture has to be
      // ended in each pass, since googletest allows only one at a time.
      EXPECT_EQ(op.call(&len, series.data(), first.data()), first.data()) << op.name;
      EXPECT_EQ(op.call(&len, series.data(), second.data()), second.data()) << op.name;
      ::testing::internal::GetCapturedStdout();
      // Bitwise comparison with the earlier copy catches any write into the input series.
      EXPECT_TRUE(same_bits(series, copy)) << op.name;
      EXPECT_EQ(len, len_copy);
      EXPECT_TRUE(same_bits(first, second)) << op.name;
    }
  }
}

TEST(Boundary, CellOperationsReturnTheirCell) {
  const int word = 0xC00F;
  const int date = 40229;
  int out = 0;
  EXPECT_EQ(getLandWater(&word, &out), &out);
  EXPECT_EQ(getCloudmask(&word, &out), &out);
  EXPECT_EQ(getDayNo(&word, &out), &out);
  EXPECT_EQ(date2doy(&date, &out), &out);
  // 40229 reads as 29 February 2004, so the day of the year is 31 + 29 = 60. This check has to
  // precede getDaysCount, which writes to the same cell.
  EXPECT_EQ(out, 60);
  EXPECT_EQ(getDaysCount(&date, &out), &out);
  EXPECT_EQ(word, 0xC00F);
  EXPECT_EQ(date, 40229);
}

}  // namespace
