// Logistic model and fit. The fit scores 100 rates x 8 lags, ranks the 800
// costs with the index sort (candidate number 100 * lag index + rate index)
// and walks down the ranking to the first curve whose peak reaches 99 % of
// baseline + amplitude, trying at most 100; otherwise the best-ranked wins.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fitting/fitting.hpp"
#include "fitting/grids.hpp"
#include "scratch.hpp"

namespace ardolin::fitting {

double *logistic_curve(double baseline, double amplitude, double rate, double lag, int n,
                       double *out) {
  const double speed = amplitude * rate;
  for (int i = 0; i < n; ++i) {
    const double e = std::exp(-speed * static_cast<double>(i));
    out[i] = amplitude / (lag * e + 1.0) + baseline;
  }
  return out;
}

double *logistic_fit_direct(int n, const double *series, double baseline, double amplitude,
                            double *out) {
  if (n <= 0) {
    return out;
  }
  const auto size = static_cast<std::size_t>(n);
  Scratch<double> curve(size);
  if (!curve.ok()) {
    fill_gap(out, size);
    return out;
  }
  const auto rates = rate_grid();
  const auto lags = lag_grid(baseline, amplitude);

  double costs[kLogisticCandidates];
  for (int m = 0; m < kRates; ++m) {
    for (int j = 0; j < kLags; ++j) {
      logistic_curve(baseline, amplitude, rates[m], lags[j], n, curve.data());
      costs[kLogisticGrid.encode({j, m})] = cost(series, curve.data(), n);
    }
  }
  int ranking[kLogisticCandidates];
  index_sort(costs, ranking, kLogisticCandidates);

  const double total = baseline + amplitude;
  const double level = total - 0.01 * total;
  const auto write_curve = [&](int candidate) {
    const auto k = kLogisticGrid.decode(candidate);
    logistic_curve(baseline, amplitude, rates[k[kLogisticRateAxis]], lags[k[kLogisticLagAxis]], n,
                   curve.data());
  };
  bool accepted = false;
  for (int p = 0; p < kLogisticTried && !accepted; ++p) {
    write_curve(ranking[p]);
    accepted = !(maximum(curve.data(), n) < level);
  }
  if (!accepted) {
    write_curve(ranking[0]);
  }
  std::copy_n(curve.data(), size, out);
  return out;
}

}  // namespace ardolin::fitting
