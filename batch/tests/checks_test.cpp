// The front door's verdicts: one status per bad argument, a text naming it,
// nothing written; in place accepted and partial overlap refused; the
// by-address variants give the same verdicts through their status cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"

namespace {

// Holds the batch calls to their promises about arguments. A table of bad calls is run one by one,
// and each must return its own status, leave the output buffer alone and have a status text that
// opens with the argument's name. The remaining tests check that the texts differ from one
// another, that an operation may write over its own input, and that the variants taking every
// argument by address agree with the plain calls in results and refusals.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One bad call with what it must give. The loop in the test supplies both buffers, and a case that
// needs a null or overlapping array ignores the one it does not want.
struct Verdict {
  const char *call;
  int want;
  const char *argument;  // the text must start with it
  std::function<int(const double *in, double *out)> run;
};

TEST(Batch, EveryBadArgumentHasItsStatusAndText) {
  // n is a constant expression, so lambdas with an empty capture can use it; those that pass a
  // weight array have to capture by reference.
  const int n = 8;
  const double c3[3] = {0.25, 0.5, 0.25};
  const double c_inf[3] = {0.25, kInf, 0.25};
  // 17 is 2n + 1 for n = 8, the first odd count past the limit of 15. The array really has 17
  // elements, so the count alone is at fault.
  const double c17[17] = {};
  const std::vector<Verdict> table = {
      {"bise pixels < 0", ARDOLIN_BATCH_BAD_SHAPE, "pixels",
       [](const double *i, double *o) { return ardolin_batch_bise(-1, n, i, 3, o, 0, 1); }},
      {"bise n = 0", ARDOLIN_BATCH_BAD_SHAPE, "pixels",
       [](const double *i, double *o) { return ardolin_batch_bise(1, 0, i, 3, o, 0, 1); }},
      {"bise null in", ARDOLIN_BATCH_BAD_SHAPE, "pixels",
       [](const double *, double *o) { return ardolin_batch_bise(1, n, nullptr, 3, o, 0, 1); }},
      {"bise window 0", ARDOLIN_BATCH_BAD_WINDOW, "window",
       [](const double *i, double *o) { return ardolin_batch_bise(1, n, i, 0, o, 0, 1); }},
      {"runavg window -3", ARDOLIN_BATCH_BAD_WINDOW, "window",
       [](const double *i, double *o) { return ardolin_batch_runavg(1, n, i, -3, o, 0, 1); }},
      {"runavg gaps 2", ARDOLIN_BATCH_BAD_GAPS, "gaps",
       [](const double *i, double *o) { return ardolin_batch_runavg(1, n, i, 3, o, 2, 1); }},
      {"savgol even count", ARDOLIN_BATCH_BAD_COEFFICIENTS, "coefficients",
       [&](const double *i, double *o) { return ardolin_batch_savgol(1, n, i, c3, 2, o, 0, 1); }},
      {"savgol count 0", ARDOLIN_BATCH_BAD_COEFFICIENTS, "coefficients",
       [&](const double *i, double *o) { return ardolin_batch_savgol(1, n, i, c3, 0, o, 0, 1); }},
      {"savgol count 2n + 1", ARDOLIN_BATCH_BAD_COEFFICIENTS, "coefficients",
       [&](const double *i, double *o) { return ardolin_batch_savgol(1, n, i, c17, 17, o, 0, 1); }},
      {"savgol infinite weight", ARDOLIN_BATCH_BAD_COEFFICIENTS, "coefficients",
       [&](const double *i, double *o) {
         // One infinite weight among finite ones must be enough for a refusal.
         return ardolin_batch_savgol(1, n, i, c_inf, 3, o, 0, 1);
       }},
      {"savgol null weights", ARDOLIN_BATCH_BAD_COEFFICIENTS, "coefficients",
       [&](const double *i, double *o) {
         return ardolin_batch_savgol(1, n, i, nullptr, 3, o, 0, 1);
       }},
      {"gauss width 0", ARDOLIN_BATCH_BAD_WIDTH_SCALE, "width_scale",
       [](const double *i, double *o) { return ardolin_batch_gauss(1, n, i, 0.0, 0, 1, o, 0, 1); }},
      {"gauss width NaN", ARDOLIN_BATCH_BAD_WIDTH_SCALE, "width_scale",
       [](const double *i, double *o) {
         return ardolin_batch_gauss(1, n, i, kNaN, 0, 1, o, 0, 1);
       }},
      {"asymgauss width -1", ARDOLIN_BATCH_BAD_WIDTH_SCALE, "width_scale",
       [](const double *i, double *o) {
         return ardolin_batch_asymgauss(1, n, i, -1, 0, 1, o, 0, 1);
       }},
      {"asymgauss offset inf", ARDOLIN_BATCH_BAD_OFFSET, "offset",
       [](const double *i, double *o) {
         return ardolin_batch_asymgauss(1, n, i, 0.1, kInf, 1, o, 0, 1);
       }},
      {"gauss min_valid -1", ARDOLIN_BATCH_BAD_MIN_VALID, "min_valid",
       [](const double *i, double *o) {
         return ardolin_batch_gauss(1, n, i, 0.1, 0, -1, o, 0, 1);
       }},
      {"sigmoid baseline 0", ARDOLIN_BATCH_BAD_BASELINE, "baseline",
       [](const double *i, double *o) {
         return ardolin_batch_sigmoid(1, n, i, 0.0, 0.5, 1, o, 0, 1);
       }},
      {"sigmoid amplitude NaN", ARDOLIN_BATCH_BAD_AMPLITUDE, "amplitude",
       [](const double *i, double *o) {
         return ardolin_batch_sigmoid(1, n, i, 0.1, kNaN, 1, o, 0, 1);
       }},
      {"sigmoid gaps -1", ARDOLIN_BATCH_BAD_GAPS, "gaps",
       [](const double *i, double *o) {
         return ardolin_batch_sigmoid(1, n, i, 0.1, 0.5, 1, o, -1, 1);
       }},
      {"bise partial overlap", ARDOLIN_BATCH_BAD_SHAPE, "pixels",
       [](const double *i, double *) {
         // Output starting one element into the input shares 7 of the 8 values with it. Written
         // series by series, it would overwrite input, so only an exact match or full separation
         // is accepted.
         return ardolin_batch_bise(1, n, i, 3, const_cast<double *>(i) + 1, 0, 1);
       }},
  };
  for (const Verdict &v : table) {
    // Both buffers hold 2n values, twice what a call needs, so the overlapping case, which reaches
    // from element 1 to element 8, stays inside its array.
    std::vector<double> in(2 * std::size_t{n}, 0.5);
    std::vector<double> out(2 * std::size_t{n}, 7.0);
    EXPECT_EQ(v.run(in.data(), out.data()), v.want) << v.call;
    // The whole buffer must still be 7.0: a refusal comes before the first write, not partway
    // through.
    EXPECT_EQ(out, std::vector<double>(2 * std::size_t{n}, 7.0)) << v.call << " wrote its output";
    const std::string text = ardolin_batch_status_text(v.want);
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test; a name found later in the text gives npos and fails.
    EXPECT_EQ(text.rfind(v.argument, 0), 0U) << v.call << ": " << text;
  }
}

TEST(Batch, StatusTextsAreDistinctOneLineTexts) {
  std::vector<std::string> seen;
  // Statuses run downwards from 0, and every number down to this bound must have its own text. Two
  // numbers without one would both get the fallback and collide. A status added below the bound is
  // not visited until the bound moves.
  for (int s = 0; s >= ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW; --s) {
    const std::string text = ardolin_batch_status_text(s);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (const std::string &other : seen) EXPECT_NE(text, other);
    seen.push_back(text);
  }
  // An unknown code must not read as success: seen.front() is the text of status 0.
  EXPECT_NE(std::string(ardolin_batch_status_text(-999)), seen.front());
}

// Every operation in place gives what it gives from a copy.
TEST(Batch, InPlaceEqualsFromACopy) {
  const int pixels = 5;
  const int n = 23;
  std::vector<double> series;
  for (int p = 0; p < pixels; ++p) {
    // Every sixth value from i = 0 is lowered by 1.2 and lands between -1.0 and -0.5, so it does
    // not count as an observation; the others lie between 0.2 and 0.7. That leaves 19 of the 23
    // values above 0, well over the min_valid of 1 the fits use.
    for (int i = 0; i < n; ++i)
      series.push_back(0.2 + 0.05 * ((i * 7 + p * 3) % 11) - (i % 6 == 0 ? 1.2 : 0));
  }
  const double c5[5] = {0.1, 0.2, 0.4, 0.2, 0.1};
  // The mix of settings covers both paths through over_stack. The filters use marker gaps, so in
  // place the core gets the same address for input and output; the fits use NaN gaps and a
  // minimum, so they work from the scratch copy.
  const std::vector<std::pair<const char *, std::function<int(const double *, double *)>>> ops = {
      {"bise",
       [](const double *i, double *o) { return ardolin_batch_bise(pixels, n, i, 3, o, 0, 2); }},
      {"runavg",
       [](const double *i, double *o) { return ardolin_batch_runavg(pixels, n, i, 3, o, 0, 2); }},
      {"savgol", [&](const double *i,
                     double *o) { return ardolin_batch_savgol(pixels, n, i, c5, 5, o, 0, 2); }},
      {"gauss", [](const double *i,
                   double *o) { return ardolin_batch_gauss(pixels, n, i, 0.1, 0, 1, o, 1, 2); }},
      {"asymgauss",
       [](const double *i, double *o) {
         return ardolin_batch_asymgauss(pixels, n, i, 0.3, 0, 1, o, 1, 2);
       }},
      {"sigmoid",
       [](const double *i, double *o) {
         return ardolin_batch_sigmoid(pixels, n, i, 0.1, 0.6, 1, o, 1, 2);
       }},
  };
  for (const auto &[name, op] : ops) {
    std::vector<double> copy(series.size());
    ASSERT_EQ(op(series.data(), copy.data()), ARDOLIN_BATCH_OK) << name;
    // The in-place run gets its own copy, because it destroys its input and the next operation
    // still needs the original series.
    std::vector<double> here = series;
    ASSERT_EQ(op(here.data(), here.data()), ARDOLIN_BATCH_OK) << name;
    // Bytes are compared because the fits may give NaN gaps, and a NaN is not equal to itself.
    EXPECT_EQ(0, std::memcmp(here.data(), copy.data(), here.size() * sizeof(double))) << name;
  }
}

TEST(Batch, ByAddressVariantsGiveTheSameResultsAndVerdicts) {
  const int pixels = 3;
  const int n = 12;
  std::vector<double> in(static_cast<std::size_t>(pixels) * n);
  // The values lie between 0.3 and 0.7, so there are no gaps and every value counts as an
  // observation.
  for (int i = 0; i < pixels * n; ++i) in[i] = 0.3 + 0.4 * std::sin(i * 0.5) * std::sin(i * 0.5);
  const int window = 3;
  const int gaps = ARDOLIN_GAPS_NAN;
  const int threads = 2;
  const int min_valid = 1;
  const double ws = 0.2;
  const double off = 0.01;
  std::vector<double> a(in.size());
  std::vector<double> b(in.size());
  // 99 is not a status, so a call that forgot to write its status cell could not pass for a
  // success.
  int status = 99;
  ardolin_batch_bise_byref(&pixels, &n, in.data(), &window, a.data(), &gaps, &threads, &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_OK);
  ASSERT_EQ(ardolin_batch_bise(pixels, n, in.data(), window, b.data(), gaps, threads), 0);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)));
  ardolin_batch_asymgauss_byref(&pixels, &n, in.data(), &ws, &off, &min_valid, a.data(), &gaps,
                                &threads, &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_OK);
  ASSERT_EQ(
      ardolin_batch_asymgauss(pixels, n, in.data(), ws, off, min_valid, b.data(), gaps, threads),
      0);
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(double)));

  const double zero = 0;
  // ws serves as the amplitude here; it is valid, which leaves the baseline of 0 as the only
  // fault.
  ardolin_batch_sigmoid_byref(&pixels, &n, in.data(), &zero, &ws, &min_valid, a.data(), &gaps,
                              &threads, &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_BAD_BASELINE);
  const int bad_window = 0;
  ardolin_batch_runavg_byref(&pixels, &n, in.data(), &bad_window, a.data(), &gaps, &threads,
                             &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_BAD_WINDOW);
  // A null address leaves no offset to judge, so the verdict is the general argument status and
  // not the one for a bad offset.
  ardolin_batch_gauss_byref(&pixels, &n, in.data(), &ws, nullptr, &min_valid, a.data(), &gaps,
                            &threads, &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_BAD_ARGUMENT);

  const int w7 = 7;
  const int order = 2;
  const int at = ARDOLIN_SAVGOL_AT_ELEMENT;
  double weights[7];
  double direct[7];
  ardolin_batch_savgol_coefficients_byref(&w7, &order, &at, weights, &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_OK);
  ASSERT_EQ(ardolin_batch_savgol_coefficients(7, 2, at, direct), 0);
  // Exact equality is right here: both calls should do the same arithmetic on the same window,
  // order and position.
  EXPECT_TRUE(std::equal(weights, weights + 7, direct));
  // The weights just made go straight into a filter call; 7 is odd and under the limit of 2 * 12 -
  // 1 = 23 for these series.
  const int count = 7;
  ardolin_batch_savgol_byref(&pixels, &n, in.data(), weights, &count, a.data(), &gaps, &threads,
                             &status);
  EXPECT_EQ(status, ARDOLIN_BATCH_OK);

  // The text, cut to the buffer it is given.
  char buffer[12];
  // The call wants the address of a pointer, which the array itself cannot supply, so a separate
  // pointer variable is needed.
  char *text = buffer;
  // 12 places hold 11 characters and the terminator, which is why the text stops after "window:
  // mus".
  const int capacity = sizeof buffer;
  const int code = ARDOLIN_BATCH_BAD_WINDOW;
  ardolin_batch_status_text_byref(&code, &text, &capacity);
  EXPECT_STREQ(buffer, "window: mus");
}

}  // namespace
