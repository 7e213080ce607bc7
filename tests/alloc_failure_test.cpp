// When scratch memory cannot be had, every series operation fills its output
// with the gap marker and returns; nothing is written elsewhere and nothing
// leaks. The library takes its scratch with calloc, which this program
// replaces with one that can be told to fail.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "ardolin/ardolin.h"

extern "C" void *__libc_calloc(std::size_t, std::size_t);  // glibc

namespace {
int failures_left = 0;  // fail this many of the next calloc calls
int skip_first = 0;     // after letting this many through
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
    check("asymgauss", [&](double *o) { return asymgauss(&n, s.data(), nullptr, &scale, &offset, o); });
    check("sigmoid", [&](double *o) { return sigmoid(&n, s.data(), &base, &amp, o); });
  }
}

}  // namespace
