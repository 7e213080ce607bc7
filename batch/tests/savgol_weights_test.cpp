// Smoothing weights: verdicts, the polynomials they keep, and the peak of a
// bell staying on its own period. Exactness against rational weights and
// agreement with scipy are tested from Python (test_savgol_exact.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ardolin/ardolin.h"
#include "ardolin/batch.h"

namespace {

TEST(Batch, SmoothingWeightVerdicts) {
  double out[1001];
  struct Case {
    int window, order, position, want;
  };
  const Case cases[] = {
      {0, 0, 0, ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW},
      {4, 2, 0, ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW},
      {1003, 2, 0, ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW},
      {5, 5, 0, ARDOLIN_BATCH_BAD_ORDER},
      {5, -1, 0, ARDOLIN_BATCH_BAD_ORDER},
      {5, 2, 3, ARDOLIN_BATCH_BAD_POSITION},
      {5, 2, -3, ARDOLIN_BATCH_BAD_POSITION},
      {1, 0, -1, ARDOLIN_BATCH_BAD_POSITION},
      {1, 0, 0, ARDOLIN_BATCH_OK},
      {201, 100, ARDOLIN_SAVGOL_AT_ELEMENT, ARDOLIN_BATCH_OK},
      {1001, 30, ARDOLIN_SAVGOL_AT_CENTRE, ARDOLIN_BATCH_OK},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ardolin_batch_savgol_coefficients(c.window, c.order, c.position, out), c.want)
        << "window " << c.window << " order " << c.order << " position " << c.position;
  }
  EXPECT_EQ(ardolin_batch_savgol_coefficients(5, 2, 0, nullptr), ARDOLIN_BATCH_BAD_SHAPE);
}

// Weights of order m reproduce every polynomial of degree <= m at the
// evaluation position: the window's values of t^k sum to position^k.
TEST(Batch, SmoothingWeightsKeepPolynomials) {
  for (const int window : {5, 11, 41}) {
    const int h = window / 2;
    for (const int order : {0, 2, 5, 10}) {
      if (order >= window) continue;
      for (const int position : {ARDOLIN_SAVGOL_AT_ELEMENT, ARDOLIN_SAVGOL_AT_CENTRE, h}) {
        std::vector<double> w(static_cast<std::size_t>(window));
        ASSERT_EQ(ardolin_batch_savgol_coefficients(window, order, position, w.data()), 0);
        for (int k = 0; k <= order; ++k) {
          // Slot order: offsets -1 .. -h, 0, 1 .. h; offsets scaled by h.
          double sum = 0;
          for (int i = 0; i < h; ++i) sum += w[i] * std::pow(-(i + 1.0) / h, k);
          for (int i = 0; i <= h; ++i) sum += w[h + i] * std::pow(static_cast<double>(i) / h, k);
          EXPECT_NEAR(sum, std::pow(static_cast<double>(position) / h, k), 1e-12)
              << window << "/" << order << " at " << position << ", degree " << k;
        }
      }
    }
  }
}

// A symmetric bell, every value valid: weights at the element smooth it
// with its peak on the bell's own period; centred weights move it one
// period early, as the core's window is centred on the next element.
TEST(Batch, SmoothedBellPeaksOnItsOwnPeriod) {
  const int n = 36;
  const int peak = 17;
  std::vector<double> bell(n);
  for (int i = 0; i < n; ++i) bell[i] = 0.1 + 0.7 * std::exp(-0.5 * std::pow((i - peak) / 4.0, 2));
  for (const auto &[window, order] : {std::pair{5, 2}, {7, 2}, {9, 4}, {11, 3}}) {
    std::vector<double> at_element(window);
    std::vector<double> at_centre(window);
    ASSERT_EQ(ardolin_batch_savgol_coefficients(window, order, ARDOLIN_SAVGOL_AT_ELEMENT,
                                                at_element.data()),
              0);
    ASSERT_EQ(ardolin_batch_savgol_coefficients(window, order, ARDOLIN_SAVGOL_AT_CENTRE,
                                                at_centre.data()),
              0);
    std::vector<double> smooth(n);
    ASSERT_EQ(ardolin_batch_savgol(1, n, bell.data(), at_element.data(), window, smooth.data(),
                                   ARDOLIN_GAPS_NAN, 1),
              0);
    EXPECT_EQ(std::max_element(smooth.begin(), smooth.end()) - smooth.begin(), peak)
        << "window " << window << " order " << order;
    EXPECT_NEAR(smooth[peak], bell[peak], 0.02);
    ASSERT_EQ(ardolin_batch_savgol(1, n, bell.data(), at_centre.data(), window, smooth.data(),
                                   ARDOLIN_GAPS_NAN, 1),
              0);
    EXPECT_EQ(std::max_element(smooth.begin(), smooth.end()) - smooth.begin(), peak - 1)
        << "window " << window << " order " << order;
  }
}

}  // namespace
