// The filters at every vector width this processor runs against the literal
// walks of reference/filters.hpp, bit for bit. The widths change only how
// many outputs are computed side by side; lengths are swept around the
// vector widths and the tables of 256 positions, with the windows the
// unrolled walks handle and longer ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filters/filters.hpp"
#include "reference/filters.hpp"
#include "support.hpp"

namespace {

namespace flt = ardolin::filters;
using testing_support::same_bits;

// A TEST_P on this fixture runs once per width. GetParam() only selects the filter code; the
// expected values come from the reference, which knows no widths.
class FilterWidths : public ::testing::TestWithParam<flt::Width> {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so a width this processor lacks is
    // reported as skipped and its code is not entered.
    if (!flt::width_supported(GetParam())) {
      GTEST_SKIP() << (GetParam() == flt::Width::avx2 ? "avx2" : "baseline")
                   << " not supported here";
    }
  }
};

const std::vector<std::size_t> kLengths = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,
                                           11,  13,  16,  23,  36,  46,  63,  64,  65,  108,
                                           255, 256, 257, 258, 300, 365, 511, 512, 513, 1000};

TEST_P(FilterWidths, BiseMatchesLiteralWalk) {
  std::mt19937_64 rng(71);
  for (const std::size_t n : kLengths) {
    for (const bool with_nan : {false, true}) {
      const auto s = testing_support::random_series(rng, n, with_nan);
      // In the reference walk, windows 0, 1 and 2 leave nothing to look at after a drop, so 3 is
      // the first that can bridge one. Window 30 outruns the short series and reaches into their
      // repetitions.
      for (int w : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 30}) {
        SCOPED_TRACE("n=" + std::to_string(n) + " window=" + std::to_string(w));
        std::vector<double> out(n, 12345.0);
        flt::bise(static_cast<int>(n), s.data(), w, out.data(), GetParam());
        ASSERT_TRUE(same_bits(out, reference::bise(s, w)));
      }
    }
  }
}

TEST_P(FilterWidths, RunAvgMatchesLiteralAverage) {
  std::mt19937_64 rng(72);
  for (const std::size_t n : kLengths) {
    const auto s = testing_support::random_series(rng, n);
    // The reference turns 0 into 1. Window 41 covers the refusal path: 13 values repeated three
    // times give 39 positions, too few for 41, so the outputs are -1 and a console line is
    // expected for valid elements.
    for (int w : {0, 1, 3, 5, 9, 17, 41}) {
      SCOPED_TRACE("n=" + std::to_string(n) + " window=" + std::to_string(w));
      std::vector<double> out(n, 12345.0);
      ::testing::internal::CaptureStdout();
      flt::run_avg(static_cast<int>(n), s.data(), w, out.data(), GetParam());
      // The capture ends before the assertions, because a failing ASSERT returns at once and would
      // leave stdout redirected.
      const std::string console = ::testing::internal::GetCapturedStdout();
      const auto want = reference::run_avg(s, w);
      ASSERT_TRUE(same_bits(out, want.out));
      ASSERT_EQ(console, want.console);
    }
  }
}

TEST_P(FilterWidths, SavGolMatchesLiteralWindows) {
  std::mt19937_64 rng(73);
  std::uniform_real_distribution<double> u(-0.5, 1.0);
  for (const std::size_t n : kLengths) {
    const auto s = testing_support::random_series(rng, n, /*with_nan=*/n % 3 == 0);
    for (int k : {1, 3, 5, 7, 9, 15, 31}) {
      SCOPED_TRACE("n=" + std::to_string(n) + " K=" + std::to_string(k));
      std::vector<double> coef(static_cast<std::size_t>(k));
      // Random coefficients are not symmetric, so a window gathered in the wrong order changes the
      // sum.
      for (auto &c : coef) c = u(rng);
      std::vector<double> out(n, 12345.0);
      flt::sav_gol(static_cast<int>(n), s.data(), coef.data(), k, out.data(), GetParam());
      ASSERT_TRUE(same_bits(out, reference::sav_gol(s, coef)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, FilterWidths,
                         ::testing::Values(flt::Width::baseline, flt::Width::avx2),
                         [](const auto &info) {
                           return std::string(info.param == flt::Width::avx2 ? "avx2" : "baseline");
                         });

}  // namespace
