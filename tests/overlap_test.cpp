// Every series operation with its output overlapping its series in every
// way: in place, and shifted by any number of elements either way (out =
// series + k, -n <= k <= n). Each must give exactly what it gives into a
// separate array, and touch nothing outside its own n elements (the
// sanitizer build checks the reads).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "support.hpp"

namespace {

using testing_support::same_bits;

// An operation as a host calls it: n, series, out.
using Operation = std::function<void(const int *, const double *, double *)>;

const double kSavGol7[7] = {-2.0 / 21, 3.0 / 21, 6.0 / 21, 7.0 / 21, 6.0 / 21, 3.0 / 21, -2.0 / 21};
const int kWindow3 = 3;
const int kWindow5 = 5;
const int kWindow12 = 12;
const int kSeven = 7;
const double kScale = 0.3;
const double kOffset = 0.0;
const double kBaseline = 0.2;
const double kAmplitude = 0.55;

const std::vector<std::pair<std::string, Operation>> kOperations = {
    {"bise w=3", [](const int *n, const double *s, double *o) { bise(n, s, &kWindow3, o); }},
    {"bise w=5", [](const int *n, const double *s, double *o) { bise(n, s, &kWindow5, o); }},
    {"bise w=12", [](const int *n, const double *s, double *o) { bise(n, s, &kWindow12, o); }},
    {"runAVG", [](const int *n, const double *s, double *o) { runAVG(n, s, &kWindow5, o); }},
    {"SavGol",
     [](const int *n, const double *s, double *o) { SavGol(n, s, kSavGol7, &kSeven, o); }},
    {"gauss",
     [](const int *n, const double *s, double *o) { gauss(n, s, nullptr, &kScale, &kOffset, o); }},
    {"asymgauss", [](const int *n, const double *s,
                     double *o) { asymgauss(n, s, nullptr, &kScale, &kOffset, o); }},
    {"sigmoid",
     [](const int *n, const double *s, double *o) { sigmoid(n, s, &kBaseline, &kAmplitude, o); }},
};

TEST(Overlap, EveryShiftGivesWhatASeparateOutputGives) {
  std::mt19937_64 rng(11);
  for (const std::size_t n : {1, 2, 5, 9, 36, 100}) {
    // NaNs make runAVG print; the lines are checked to be the same too.
    const auto series = testing_support::random_series(rng, n, /*with_nan=*/n == 36);
    const int len = static_cast<int>(n);
    for (const auto &[name, op] : kOperations) {
      std::vector<double> want(n, 12345.0);
      ::testing::internal::CaptureStdout();
      op(&len, series.data(), want.data());
      const std::string want_console = ::testing::internal::GetCapturedStdout();
      const auto shift = static_cast<std::ptrdiff_t>(n);
      for (std::ptrdiff_t k = -shift; k <= shift; ++k) {
        SCOPED_TRACE(name + " n=" + std::to_string(n) + " out = series + " + std::to_string(k));
        // The series in the middle of a buffer of 3n, out k elements from it.
        std::vector<double> buffer(3 * n, 12345.0);
        std::copy(series.begin(), series.end(), buffer.begin() + shift);
        double *in = buffer.data() + shift;
        double *out = in + k;
        ::testing::internal::CaptureStdout();
        op(&len, in, out);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), want_console);
        EXPECT_TRUE(same_bits(std::vector<double>(out, out + n), want));
        // Nothing outside out's own n elements is written: what is left of
        // the series there, and the fill around it.
        for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(3 * n); ++i) {
          const std::ptrdiff_t from_out = i - shift - k;
          if (from_out >= 0 && from_out < shift) continue;
          const std::ptrdiff_t from_in = i - shift;
          const double before =
              from_in >= 0 && from_in < shift ? series[static_cast<std::size_t>(from_in)] : 12345.0;
          ASSERT_TRUE(same_bits({buffer[static_cast<std::size_t>(i)]}, {before}))
              << "element " << i << " of the buffer was written";
        }
      }
    }
  }
}

}  // namespace
