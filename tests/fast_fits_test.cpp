// The fast fits against the literal grid search of reference/fits.hpp, bit
// for bit, at every kernel level (test_levels.hpp); a level this processor
// lacks is reported as skipped, by name. The sweeps cross many seeded series
// of every kind with every class of width scale, offset, baseline and
// amplitude, including those that send the kernels to their fall-back; they
// are named *LiteralSearch* so that slow runs (memcheck, an emulated
// processor) can leave them out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "fitting/fitting.hpp"
#include "fitting/grid_point.hpp"
#include "fitting/grids.hpp"
#include "fitting/head_ranking.hpp"
#include "fitting/kernels.hpp"
#include "reference/fits.hpp"
#include "support.hpp"
#include "test_levels.hpp"

namespace {

namespace fit = ardolin::fitting;
using testing_support::kNaN;
using testing_support::same_bits;

constexpr double kInf = std::numeric_limits<double>::infinity();

// One series of a named kind, drawn from rng.
std::vector<double> make_series(const std::string &kind, std::size_t n, std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> s(n);
  const double phase = u(rng) * 6.283185307179586;
  const auto season = [&](std::size_t i) {
    return 0.45 +
           0.3 * std::sin(6.283185307179586 * static_cast<double>(i) / static_cast<double>(n) +
                          phase);
  };
  if (kind == "noisy") return testing_support::random_series(rng, n);
  if (kind == "nan") return testing_support::random_series(rng, n, true);
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<double>(i);
    if (kind == "clean") s[i] = season(i);
    else if (kind == "gaps") s[i] = u(rng) < 0.4 ? -1.0 : season(i);
    else if (kind == "zeros") s[i] = u(rng) < 0.5 ? 0.0 : season(i);
    else if (kind == "negative") s[i] = season(i) - 0.7;
    else if (kind == "constant") s[i] = 0.37;
    else if (kind == "ascending") s[i] = 0.1 + 0.8 * x / static_cast<double>(n);
    else if (kind == "spikes") s[i] = u(rng) < 0.15 ? 0.95 : 0.1 + 0.02 * u(rng);
    else if (kind == "tied") s[i] = std::round(season(i) * 4.0) / 4.0;
    else if (kind == "gaps_only") s[i] = -1.0;
    else if (kind == "huge") s[i] = season(i) * 1e290;
    else ADD_FAILURE() << "unknown kind " << kind;
  }
  return s;
}

const std::vector<std::string> kKinds = {"clean",  "noisy",    "nan",       "gaps",
                                         "zeros",  "negative", "constant",  "ascending",
                                         "spikes", "tied",     "gaps_only", "huge"};

// Width scales: spike-narrow (0), narrow, typical, wide enough that the
// widest curves are flat or rise away from their centre, huge, and ones
// that make widths zero, negative or not a number.
const std::vector<double> kScales = {0.0, 0.01, 0.05, 0.1, 0.3, 1.0, 2.5, 40.0, -0.005, -0.2, kNaN};
const std::vector<double> kOffsets = {0.0, 0.1, -0.05, -0.3, 1.0, -1.5, 1e300, kInf, kNaN};

// One fit per kernel level: the fixture skips a level the processor lacks.
class FitLevel : public testing::TestWithParam<testing_support::KernelLevel> {
 protected:
  void SetUp() override {
    if (!GetParam().supported) {
      GTEST_SKIP() << GetParam().name << " not supported here";
    }
  }
  const fit::Kernels &k() const { return *GetParam().kernels; }

  // The level's fit (call(kernels, n, in, out)) gives want, bit for bit,
  // into a separate output and in place.
  template <class Call>
  void check(const std::vector<double> &want, const std::vector<double> &s, Call call) const {
    std::vector<double> got(s.size(), 12345.0);
    call(k(), static_cast<int>(s.size()), s.data(), got.data());
    EXPECT_TRUE(same_bits(got, want));
    auto in_place = s;
    call(k(), static_cast<int>(s.size()), in_place.data(), in_place.data());
    EXPECT_TRUE(same_bits(in_place, want)) << "in place";
  }
  void check_gauss(const std::vector<double> &s, double scale, double offset) const {
    check(reference::gauss(s, scale, offset), s,
          [&](const fit::Kernels &k, int len, const double *in, double *out) {
            k.gauss(len, in, scale, offset, out);
          });
  }
  void check_asym(const std::vector<double> &s, double scale, double offset) const {
    check(reference::asymgauss(s, scale, offset), s,
          [&](const fit::Kernels &k, int len, const double *in, double *out) {
            k.asym_gauss(len, in, scale, offset, out);
          });
  }
  void check_sigmoid(const std::vector<double> &s, double base, double amp) const {
    check(reference::sigmoid(s, base, amp), s,
          [&](const fit::Kernels &k, int len, const double *in, double *out) {
            k.logistic(len, in, base, amp, out);
          });
  }
};

INSTANTIATE_TEST_SUITE_P(Levels, FitLevel, testing::ValuesIn(testing_support::kernel_levels()),
                         [](const testing::TestParamInfo<testing_support::KernelLevel> &info) {
                           return info.param.name;
                         });

std::string trace(const std::string &kind, std::size_t n, double a, double b) {
  return kind + " n=" + std::to_string(n) + " " + std::to_string(a) + " " + std::to_string(b);
}

// The reference keeps its own literal loops and index arithmetic instead of
// the library's grid codec: were the codec wrong (a swapped nesting, say),
// an oracle decoding with it would agree with the library and hide the
// fault. The codec is held here to the documented nesting instead.
TEST(FastFits, GridCodecFollowsTheNesting) {
  const auto asym = fit::asym_grid(5);
  int flat = 0;
  for (int kl = 0; kl < 10; ++kl)
    for (int kc = 0; kc < 5; ++kc)
      for (int kd = 0; kd < 10; ++kd)
        for (int kr = 0; kr < 10; ++kr, ++flat) {
          ASSERT_EQ(asym.encode({kl, kc, kd, kr}), flat);
          ASSERT_EQ(asym.decode(flat), (std::array<int, 4>{kl, kc, kd, kr}));
        }
  EXPECT_EQ(asym.size(), flat);
  EXPECT_EQ(fit::gauss_grid(3).encode({2, 1, 4}), (2 * 3 + 1) * 10 + 4);
  EXPECT_EQ(fit::gauss_grid(3).size(), 20 * 3 * 10);
  // The logistic candidate number is 100 * lag index + rate index.
  EXPECT_EQ(fit::kLogisticGrid.encode({3, 41}), 341);
  EXPECT_EQ(fit::kLogisticGrid.decode(799), (std::array<int, 2>{7, 99}));
}

TEST(FastFits, BestPointTakesTheFirstOfTheLowest) {
  // The first point whatever its cost; then only strictly lower costs.
  EXPECT_EQ(fit::best_of(std::vector<double>{2, 1, 1, 3}.data(), 4).index(), 1);
  EXPECT_EQ(fit::best_of(std::vector<double>{kNaN, 0, -1}.data(), 3).index(), 0);
  const auto nan_later = fit::best_of(std::vector<double>{5, kNaN, 4, kNaN}.data(), 4);
  EXPECT_EQ(nan_later.index(), 2);
  EXPECT_EQ(nan_later.cost(), 4.0);
  EXPECT_EQ(fit::best_of(std::vector<double>{kInf, kInf}.data(), 2).index(), 0);
}

TEST(FastFits, HeadRankingIsTheSortsHeadOrDeclines) {
  // The logistic kernel ranks the best 100 of 800 costs without the sort
  // when they are distinct; wherever the sort's tie order could matter it
  // must decline (and the kernel sorts). Costs are drawn distinct, then
  // each case puts in its ties.
  using V = double __attribute__((vector_size(16)));
  constexpr int kCount = 800;
  constexpr int kHead = 100;
  struct Case {
    const char *name;
    bool ranked;  // false: must decline
  };
  const Case cases[] = {{"distinct", true},
                        {"ties past the head", true},
                        {"infinite past the head", true},
                        {"a zero", true},
                        {"tie inside the head", false},
                        {"tie across the boundary", false},
                        {"crowded boundary", false},
                        {"least repeated", false},
                        {"eight values", false},
                        {"all equal", false},
                        {"a NaN", false},
                        {"a negative", false}};
  std::mt19937_64 rng(1111);
  std::exponential_distribution<double> cost(20.0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> v(kCount);
    for (double &x : v) x = cost(rng);
    std::vector<int> order(kCount);
    fit::index_sort(v.data(), order.data(), kCount);  // ranks of the distinct draw
    const std::string name = c.name;
    if (name == "ties past the head") {
      for (int r = 300; r < kCount; ++r) v[order[r]] = 5.0;
    } else if (name == "infinite past the head") {
      for (int r = 700; r < kCount; ++r) v[order[r]] = kInf;
    } else if (name == "a zero") {
      v[order[0]] = 0.0;
    } else if (name == "tie inside the head") {
      v[order[41]] = v[order[40]];
    } else if (name == "tie across the boundary") {
      v[order[kHead]] = v[order[kHead - 1]];
    } else if (name == "crowded boundary") {
      for (int r = 50; r < 350; ++r) v[order[r]] = v[order[50]];
    } else if (name == "least repeated") {
      for (int r = 0; r < 150; ++r) v[order[r]] = v[order[0]];
    } else if (name == "eight values") {  // a one-observation series' costs
      for (int k = 0; k < kCount; ++k) {
        const int lag = k / 100;  // the candidate's lag index
        v[k] = static_cast<double>(lag);
      }
    } else if (name == "all equal") {
      for (double &x : v) x = 0.25;
    } else if (name == "a NaN") {
      v[order[500]] = kNaN;
    } else if (name == "a negative") {
      v[order[0]] = -1.0;
    }
    std::vector<int> head(kHead, -7);
    const bool ranked = fit::rank_head<V>(v.data(), kCount, kHead, head.data());
    EXPECT_EQ(ranked, c.ranked);
    if (ranked) {
      std::vector<int> want(kCount);
      fit::index_sort(v.data(), want.data(), kCount);
      want.resize(kHead);
      EXPECT_EQ(head, want);
    }
  }
}

TEST(FastFits, LevelsAreSupported) {
  // The baseline runs everywhere; the library uses the widest level.
  EXPECT_TRUE(fit::level_supported(fit::Level::baseline));
  const char *widest = "baseline";
  for (const auto &level : testing_support::kernel_levels()) {
    if (level.supported && level.name != "avx2x8") widest = level.kernels->name;
  }
  EXPECT_STREQ(fit::kernels().name, widest);
}

TEST_P(FitLevel, ShortSeriesMatchTheOracle) {
  // A few cases of each fit, short enough for an emulated processor.
  std::mt19937_64 rng(606);
  for (std::size_t n : {1, 5, 8, 9, 23}) {
    for (const auto &kind : {"noisy", "gaps", "tied", "gaps_only"}) {
      const auto s = make_series(kind, n, rng);
      SCOPED_TRACE(trace(kind, n, 0, 0));
      check_gauss(s, 0.1, 0.0);
      check_asym(s, 0.3, 0.05);
      check_sigmoid(s, 0.2, 0.55);
    }
  }
}

TEST_P(FitLevel, GaussMatchesLiteralSearch) {
  std::mt19937_64 rng(101);
  for (std::size_t n : {1, 3, 7, 8, 9, 23, 36, 46}) {
    for (const auto &kind : kKinds) {
      for (double scale : kScales) {
        // Every offset class for short series, two drawn ones otherwise.
        std::vector<double> offsets = kOffsets;
        if (n > 9) {
          std::shuffle(offsets.begin(), offsets.end(), rng);
          offsets.resize(2);
        }
        for (double offset : offsets) {
          const auto s = make_series(kind, n, rng);
          SCOPED_TRACE(kind + " n=" + std::to_string(n) + " scale=" + std::to_string(scale) +
                       " offset=" + std::to_string(offset));
          check_gauss(s, scale, offset);
        }
      }
    }
  }
}

TEST_P(FitLevel, GaussMirroredCentresMatchLiteralSearch) {
  // In a series that reads the same backwards, centres c and n - 1 - c give
  // mirrored curves whose costs differ by a few roundings, or not at all:
  // no bound tells the two apart, so both are scored exactly and the
  // lower cost, or the first of equal ones, must win.
  std::mt19937_64 rng(1111);
  for (std::size_t n : {24, 36, 365}) {
    for (const auto &kind : {"noisy", "gaps", "clean"}) {
      auto s = make_series(kind, n, rng);
      std::copy(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n / 2), s.rbegin());
      for (double scale : {0.1, 0.3}) {
        for (double offset : {0.0, 0.1}) {
          SCOPED_TRACE(trace(kind, n, scale, offset));
          check_gauss(s, scale, offset);
        }
      }
    }
  }
}

TEST_P(FitLevel, GaussPowersJustAboveTheNegligibleBound) {
  // Close costs told apart by powers a little above the bound below which a
  // power changes no bit of a cost: taking powers up to e^5 times that
  // bound as 0 picks another grid point here.
  const std::vector<double> s = {0.75, 0.25, 0.5, 0.25, 0.5, 0.25, 0.5, 0.75, 0.5, 1.0, 0.5, 0.5};
  check_gauss(s, 0.008, 0.05);
}

TEST_P(FitLevel, AsymGaussMatchesLiteralSearch) {
  std::mt19937_64 rng(202);
  for (std::size_t n : {1, 2, 4, 5, 6, 23, 36}) {
    for (const auto &kind : kKinds) {
      for (double scale : kScales) {
        std::vector<double> offsets = kOffsets;
        std::shuffle(offsets.begin(), offsets.end(), rng);
        offsets.resize(n > 6 ? 1 : 3);
        for (double offset : offsets) {
          const auto s = make_series(kind, n, rng);
          SCOPED_TRACE(kind + " n=" + std::to_string(n) + " scale=" + std::to_string(scale) +
                       " offset=" + std::to_string(offset));
          check_asym(s, scale, offset);
        }
      }
    }
  }
}

TEST_P(FitLevel, AsymGaussExtremesMatchLiteralSearch) {
  // Offsets that bring some curves' largest total to 0 (their costs are
  // +inf or NaN and must never win; with -1 the first point's is NaN and
  // wins) or close to it (a huge normaliser, within the range the kernel
  // bounds and beyond it), and observations so small that every cost
  // underflows to (nearly) 0, so that nearly every point is a tie.
  const double offsets[] = {-0.5,           -1.0,           -1.0 / 1.5, -1.0 + 0x1p-40,
                            -1.0 + 0x1p-52, -0.5 + 0x1p-45, 0.0};
  std::mt19937_64 rng(606606);
  for (std::size_t n : {8, 23, 36}) {
    for (double scale : {0.05, 0.3, 1.0}) {
      for (double offset : offsets) {
        for (const auto *kind : {"noisy", "clean", "tiny"}) {
          auto s = make_series(std::string(kind) == "noisy" ? "noisy" : "clean", n, rng);
          if (std::string(kind) == "tiny") {
            for (double &v : s) v *= 1e-300;
          }
          SCOPED_TRACE(std::string(kind) + " n=" + std::to_string(n) +
                       " scale=" + std::to_string(scale) + " offset=" + std::to_string(offset));
          check_asym(s, scale, offset);
        }
      }
    }
  }
}

TEST_P(FitLevel, LongSeriesMatchLiteralSearch) {
  // The lengths of 10-day, 8-day and daily series, fewer cases.
  std::mt19937_64 rng(303);
  for (std::size_t n : {46, 108, 365}) {
    for (const auto &kind : {"noisy", "nan", "clean"}) {
      for (double scale : {0.0, 0.05, 0.3, 1.0}) {
        const double offset = n == 108 ? 0.1 : 0.0;
        const auto s = make_series(kind, n, rng);
        SCOPED_TRACE(std::string(kind) + " n=" + std::to_string(n) +
                     " scale=" + std::to_string(scale));
        check_gauss(s, scale, offset);
        if (n < 365 || scale == 0.3) {
          check_asym(s, scale, offset);
        }
      }
    }
  }
}

TEST_P(FitLevel, AsymGaussPointGivesTheFittedCurve) {
  // The best grid point's curve is the fit's output, bit for bit, and the
  // point's cost and grid indices are those of that curve.
  std::mt19937_64 rng(505);
  for (std::size_t n : {1, 5, 23, 36}) {
    for (const auto &kind : kKinds) {
      for (double scale : {0.0, 0.1, 0.3, 1.0, kNaN}) {
        const double offset = kind == "gaps" ? 0.1 : 0.0;
        const auto s = make_series(kind, n, rng);
        const int len = static_cast<int>(n);
        SCOPED_TRACE(trace(kind, n, scale, offset));
        fit::AsymGaussPoint p;
        ASSERT_TRUE(k().asym_gauss_point(len, s.data(), scale, offset, &p));
        std::vector<double> curve(n);
        asymgaussianfct(p.centre, p.left_width, p.right_width, p.divisor, offset, len,
                        curve.data());
        std::vector<double> fitted(n);
        k().asym_gauss(len, s.data(), scale, offset, fitted.data());
        EXPECT_TRUE(same_bits(curve, fitted));
        EXPECT_TRUE(same_bits({p.cost}, {reference::cost(s.data(), curve.data(), len)}));
        const auto widths = fit::width_grid<fit::kAsymWidths>(scale, 5.0);
        const auto divisors = fit::divisor_grid();
        EXPECT_TRUE(
            same_bits({p.left_width, p.right_width, p.divisor},
                      {widths[p.grid[fit::kAsymLeftAxis]], widths[p.grid[fit::kAsymRightAxis]],
                       divisors[p.grid[fit::kAsymDivisorAxis]]}));
        const auto rank = reference::sort(s.data(), len);
        EXPECT_EQ(p.centre, rank[n - 1 - p.grid[fit::kAsymCentreAxis]]);
      }
    }
  }
  fit::AsymGaussPoint untouched;
  untouched.centre = 7;
  EXPECT_FALSE(k().asym_gauss_point(0, nullptr, 0.1, 0.0, &untouched));
  EXPECT_EQ(untouched.centre, 7);
}

TEST(FastFits, DispatchedPointGivesTheExportedFit) {
  std::mt19937_64 rng(707);
  for (double scale : {0.1, 0.3}) {
    const auto s = testing_support::random_series(rng, 36);
    const int len = 36;
    const double offset = 0.0;
    fit::AsymGaussPoint p;
    ASSERT_TRUE(fit::asym_gauss_best_point(len, s.data(), scale, offset, &p));
    std::vector<double> curve(s.size());
    std::vector<double> fitted(s.size());
    asymgaussianfct(p.centre, p.left_width, p.right_width, p.divisor, offset, len, curve.data());
    asymgauss(&len, s.data(), nullptr, &scale, &offset, fitted.data());
    EXPECT_TRUE(same_bits(curve, fitted));
  }
}

TEST(FastFits, StraightforwardFitsMatchTheOracle) {
  // The fall-backs of the kernels, held to the oracle on their own.
  std::mt19937_64 rng(1010);
  for (std::size_t n : {1, 8, 23}) {
    for (const auto &kind : {"noisy", "tied", "gaps_only"}) {
      const auto s = make_series(kind, n, rng);
      const int len = static_cast<int>(n);
      SCOPED_TRACE(trace(kind, n, 0, 0));
      std::vector<double> got(n);
      fit::gauss_fit_direct(len, s.data(), 0.1, 0.0, got.data());
      EXPECT_TRUE(same_bits(got, reference::gauss(s, 0.1, 0.0)));
      fit::asym_gauss_fit_direct(len, s.data(), 0.3, -0.05, got.data());
      EXPECT_TRUE(same_bits(got, reference::asymgauss(s, 0.3, -0.05)));
      fit::logistic_fit_direct(len, s.data(), 0.2, 0.55, got.data());
      EXPECT_TRUE(same_bits(got, reference::sigmoid(s, 0.2, 0.55)));
    }
  }
}

TEST(FastFits, LongerThanTheFastLimitTakesTheStraightforwardFits) {
  // The test-only level takes the straightforward fits beyond 24 values.
  const auto &k = fit::short_limit::kKernels;
  std::mt19937_64 rng(808);
  for (std::size_t n : {24, 25, 36}) {
    const auto s = testing_support::random_series(rng, n);
    const int len = static_cast<int>(n);
    std::vector<double> got(n);
    k.gauss(len, s.data(), 0.1, 0.0, got.data());
    EXPECT_TRUE(same_bits(got, reference::gauss(s, 0.1, 0.0))) << n;
    k.asym_gauss(len, s.data(), 0.3, 0.05, got.data());
    EXPECT_TRUE(same_bits(got, reference::asymgauss(s, 0.3, 0.05))) << n;
    fit::AsymGaussPoint p;
    ASSERT_TRUE(k.asym_gauss_point(len, s.data(), 0.3, 0.05, &p));
    asymgaussianfct(p.centre, p.left_width, p.right_width, p.divisor, 0.05, len, got.data());
    EXPECT_TRUE(same_bits(got, reference::asymgauss(s, 0.3, 0.05))) << n;
  }
}

TEST_P(FitLevel, SigmoidBeyondTheExponentialTable) {
  // Up to 4096 values the logistic kernel keeps every rate's exponentials
  // for the tried curves; longer series generate each tried curve anew.
  struct Case {
    std::size_t n;
    const char *kind;
    double base, amp;
  };
  const Case cases[] = {
      {4096, "clean", 0.2, 0.55}, {4097, "gaps", 0.2, 0.55}, {5000, "ascending", 0.2, 0.5}};
  std::mt19937_64 rng(909);
  for (const auto &c : cases) {
    const auto s = make_series(c.kind, c.n, rng);
    SCOPED_TRACE(trace(c.kind, c.n, c.base, c.amp));
    check_sigmoid(s, c.base, c.amp);
  }
}

TEST_P(FitLevel, SigmoidMatchesLiteralSearch) {
  // Baseline and amplitude classes: ordinary, zero baseline, amplitude equal
  // to the baseline, zero amplitude, negative either, both zero, huge, and
  // not a number.
  const std::vector<std::pair<double, double>> params = {
      {0.1, 0.7},      {0.2, 0.5},  {0.0, 0.6},  {0.3, 0.3}, {0.4, 0.0},
      {-0.4, 0.0},     {0.3, -0.2}, {-0.1, 0.4}, {0.0, 0.0}, {0.05, 1e300},
      {0.05, 1.5e308}, {kNaN, 0.5}, {0.2, kInf}};
  std::mt19937_64 rng(404);
  for (std::size_t n : {1, 2, 5, 8, 23, 36, 46, 108, 365}) {
    for (const auto &kind : kKinds) {
      for (const auto &param : params) {
        const double base = param.first;
        const double amp = param.second;
        if (n > 46 && rng() % 4 != 0) continue;
        const auto s = make_series(kind, n, rng);
        SCOPED_TRACE(kind + " n=" + std::to_string(n) + " base=" + std::to_string(base) +
                     " amp=" + std::to_string(amp));
        check_sigmoid(s, base, amp);
      }
    }
  }
}

}  // namespace
