// When scratch memory cannot be had, every series operation fills its output
// with the gap marker and returns; nothing is written elsewhere and nothing
// leaks. The library takes its scratch with calloc, and the filters the
// working arrays of long series with malloc; this program replaces both with
// ones that can be told to fail (malloc only for blocks of a megabyte or
// more, which nothing but those arrays asks for here).
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ardolin/ardolin.h"

// glibc's own entry points to its allocator, which the replacements below
// hand on to: the reserved names are glibc's, not ours.
extern "C" void *__libc_calloc(std::size_t, std::size_t);  // NOLINT(bugprone-reserved-identifier)
extern "C" void *__libc_malloc(std::size_t);               // NOLINT(bugprone-reserved-identifier)

namespace {
int failures_left = 0;  // fail this many of the next calloc calls
int skip_first = 0;     // after letting this many through
constexpr std::size_t kLarge = std::size_t{1} << 20;
int large_failures_left = 0;  // the same for mallocs of kLarge bytes or more
int large_skip_first = 0;
}  // namespace

extern "C" void *calloc(std::size_t count, std::size_t size) {
  if (failures_left > 0) {
    if (skip_first > 0) {
      --skip_first;
    } else {
      --failures_left;
      return nullptr;
    }
  }
  return __libc_calloc(count, size);
}

extern "C" void *malloc(std::size_t size) {
  if (size >= kLarge && large_failures_left > 0) {
    if (large_skip_first > 0) {
      --large_skip_first;
    } else {
      --large_failures_left;
      return nullptr;
    }
  }
  return __libc_malloc(size);
}

namespace {

TEST(ScratchFailure, OutputsHoldGapMarkers) {
  const std::vector<double> s = {0.2, 0.4, 0.3, 0.8, 0.1, 0.6, 0.7, 0.5, 0.9};
  const int n = static_cast<int>(s.size());
  const int window = 3;
  const double coef[3] = {0.25, 0.5, 0.25};
  const int count = 3;
  const double scale = 0.1;
  const double offset = 0.0;
  const double base = 0.1;
  const double amp = 0.7;
  for (int skip : {0, 1}) {
    auto check = [&](const char *name, auto &&op) {
      std::vector<double> out(s.size() + 1, 5.0);
      failures_left = 1;
      skip_first = skip;
      EXPECT_EQ(op(out.data()), out.data()) << name;
      const bool exhausted = failures_left == 0;
      failures_left = 0;
      skip_first = 0;
      if (!exhausted) return;  // the operation needed fewer arrays
      for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(out[i], -1.0) << name << " " << i;
      EXPECT_EQ(out[s.size()], 5.0) << name;
    };
    check("bise", [&](double *o) { return bise(&n, s.data(), &window, o); });
    check("runAVG", [&](double *o) { return runAVG(&n, s.data(), &window, o); });
    check("SavGol", [&](double *o) { return SavGol(&n, s.data(), coef, &count, o); });
    check("gauss", [&](double *o) { return gauss(&n, s.data(), nullptr, &scale, &offset, o); });
    check("asymgauss",
          [&](double *o) { return asymgauss(&n, s.data(), nullptr, &scale, &offset, o); });
    check("sigmoid", [&](double *o) { return sigmoid(&n, s.data(), &base, &amp, o); });
  }
}

// A series long enough that the filters' working arrays come from the heap,
// into a separate output and in place (which also copies the series).
TEST(ScratchFailure, LongSeriesFilterOutputsHoldGapMarkers) {
  const std::size_t size = 300000;
  std::vector<double> s(size);
  for (std::size_t i = 0; i < size; ++i) s[i] = 0.2 + 0.5 * static_cast<double>(i % 23) / 23.0;
  const int n = static_cast<int>(size);
  const int window = 3;
  const double coef[3] = {0.25, 0.5, 0.25};
  const int count = 3;
  for (const bool in_place : {false, true}) {
    for (int skip : {0, 1}) {
      auto check = [&](const char *name, auto &&op) {
        std::vector<double> out = in_place ? s : std::vector<double>(size, 5.0);
        out.push_back(5.0);
        const double *in = in_place ? out.data() : s.data();
        large_failures_left = 1;
        large_skip_first = skip;
        EXPECT_EQ(op(in, out.data()), out.data()) << name;
        const bool exhausted = large_failures_left == 0;
        large_failures_left = 0;
        large_skip_first = 0;
        if (!exhausted) return;  // the operation took fewer large arrays
        for (std::size_t i = 0; i < size; ++i) {
          ASSERT_EQ(out[i], -1.0) << name << " " << i << (in_place ? " in place" : "");
        }
        EXPECT_EQ(out[size], 5.0) << name;
      };
      check("bise", [&](const double *in, double *o) { return bise(&n, in, &window, o); });
      check("runAVG", [&](const double *in, double *o) { return runAVG(&n, in, &window, o); });
      check("SavGol", [&](const double *in, double *o) { return SavGol(&n, in, coef, &count, o); });
    }
  }
}

}  // namespace
