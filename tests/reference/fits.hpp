// Literal evaluation of the fits: every grid point's curve generated in full
// and scored, in the documented nesting, with the C library's pow and exp.
// The library's fits must give the same doubles, bit for bit.
#pragma once

#include <cmath>
#include <vector>

namespace reference {

// Orders NaN below every number and equal to itself, so sorting has a consistent order and NaNs
// end up first.
inline bool at_most(double a, double b) { return std::isnan(a) || (!std::isnan(b) && a <= b); }

// Partitions the index list around its last entry and returns the pivot's final place; v is not
// changed. The exact scans and swaps matter, because they fix the order of equal values and with
// it which candidate centre is tried first.
inline int partition(int lo, int hi, const double *v, int *idx) {
  const double p = v[idx[hi]];
  int i = lo;
  int j = hi - 1;
  for (;;) {
    while (at_most(v[idx[i]], p) && i < hi) ++i;
    while (at_most(p, v[idx[j]]) && j > lo) --j;
    if (i >= j) break;
    const int t = idx[i];
    idx[i] = idx[j];
    idx[j] = t;
  }
  if (!at_most(v[idx[i]], p)) {
    const int t = idx[i];
    idx[i] = idx[hi];
    idx[hi] = t;
  }
  return i;
}

// Iterative quicksort with an explicit stack of ranges: the same result as
// the recursive description, without its nesting depth.
inline std::vector<int> sort(const double *v, int n) {
  std::vector<int> idx(static_cast<std::size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) idx[i] = i;
  // The ranges are disjoint, so the order in which they are taken off the stack does not change
  // the result.
  std::vector<std::pair<int, int>> todo = {{0, n - 1}};
  while (!todo.empty()) {
    const auto [lo, hi] = todo.back();
    todo.pop_back();
    if (lo >= hi) continue;
    const int p = partition(lo, hi, v, idx.data());
    todo.emplace_back(lo, p - 1);
    todo.emplace_back(p + 1, hi);
  }
  return idx;
}

// Mean squared error over the observations above zero; gaps and NaN are left out. With none above
// zero it is 0.0 / 0, which is NaN.
inline double cost(const double *obs, const double *model, int n) {
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (obs[i] > 0) {
      sum += (obs[i] - model[i]) * (obs[i] - model[i]);
      ++count;
    }
  }
  return sum / count;
}

inline void asym_curve(int centre, double lw, double rw, double divisor, double offset, int n,
                       double *out) {
  if (n <= 0) return;
  const double cn = static_cast<double>(centre) / n;
  double max_bell = 0.0;
  double max_total = 0.0;
  for (int i = 0; i < n; ++i) {
    // The centre element belongs to the left side.
    const double w = i <= centre ? lw : rw;
    const double x = (static_cast<double>(i) / n - cn) / w;
    const double coef = 1.0 / (w * 2.5066282746310002);
    // The base of the power is the coefficient, not e, so the width sets both the base and the
    // distance. Above a width of about 0.399 the base drops below 1 and the curve rises away from
    // the centre.
    const double b = std::pow(coef, (x * x) * -0.5) / divisor;
    if (b > max_bell) max_bell = b;
    const double t = b + offset;
    out[i] = t;
    if (t > max_total) max_total = t;
  }
  // Scales the curve so that its peak is that of the bell without the offset. With divisor 2 and
  // offset 0.1, the centre goes from 0.6 back to 0.5, and a bell value of 0.2 becomes 0.3 / 0.6 *
  // 0.5 = 0.25.
  for (int i = 0; i < n; ++i) out[i] = (out[i] / max_total) * max_bell;
}

inline void logistic_curve(double base, double amp, double rate, double lag, int n, double *out) {
  const double ar = amp * rate;
  for (int i = 0; i < n; ++i) {
    const double e = std::exp(-ar * i);
    out[i] = amp / (lag * e + 1) + base;
  }
}

// Tries 20 widths, up to 8 centres and 10 divisors, at most 1600 curves, and returns the one with
// the lowest cost.
inline std::vector<double> gauss(const std::vector<double> &s, double scale, double offset) {
  const int n = static_cast<int>(s.size());
  if (n <= 0) return {};
  const auto idx = sort(s.data(), n);
  const int nc = n < 8 ? n : 8;
  int c[8];
  // The sort is ascending, so reading from the back puts the position of the largest value first.
  for (int k = 0; k < nc; ++k) c[k] = idx[n - 1 - k];
  double w[20];
  double d[10];
  for (int k = 0; k < 20; ++k) w[k] = (scale / 10) * (k + 1) + 0.001;
  for (int k = 0; k < 10; ++k) d[k] = 1.0 + 0.5 * k;
  std::vector<double> curve(s.size());
  double best = 0;
  int bw = 0, bc = 0, bd = 0;
  bool first = true;
  for (int kw = 0; kw < 20; ++kw)
    for (int kc = 0; kc < nc; ++kc)
      for (int kd = 0; kd < 10; ++kd) {
        asym_curve(c[kc], w[kw], w[kw], d[kd], offset, n, curve.data());
        const double q = cost(s.data(), curve.data(), n);
        // Strictly less keeps the earliest grid point on ties, so the loop nesting is part of the
        // result. If the first cost is NaN, no comparison succeeds and the first point stays.
        if (first || q < best) {
          first = false;
          best = q;
          bw = kw;
          bc = kc;
          bd = kd;
        }
      }
  // The buffer holds the last curve tried, so the winner is generated again.
  asym_curve(c[bc], w[bw], w[bw], d[bd], offset, n, curve.data());
  return curve;
}

inline std::vector<double> asymgauss(const std::vector<double> &s, double scale, double offset) {
  const int n = static_cast<int>(s.size());
  if (n <= 0) return {};
  const auto idx = sort(s.data(), n);
  const int nc = n < 5 ? n : 5;
  int c[5];
  for (int k = 0; k < nc; ++k) c[k] = idx[n - 1 - k];
  double w[10];
  double d[10];
  for (int k = 0; k < 10; ++k) w[k] = (scale / 5) * (k + 1) + 0.001;
  for (int k = 0; k < 10; ++k) d[k] = 1.0 + 0.5 * k;
  std::vector<double> curve(s.size());
  double best = 0;
  int bl = 0, bc = 0, bd = 0, br = 0;
  bool first = true;
  // The right width varies fastest and the left width slowest; changing this order would change
  // which of several equal costs wins.
  for (int kl = 0; kl < 10; ++kl)
    for (int kc = 0; kc < nc; ++kc)
      for (int kd = 0; kd < 10; ++kd)
        for (int kr = 0; kr < 10; ++kr) {
          asym_curve(c[kc], w[kl], w[kr], d[kd], offset, n, curve.data());
          const double q = cost(s.data(), curve.data(), n);
          if (first || q < best) {
            first = false;
            best = q;
            bl = kl;
            bc = kc;
            bd = kd;
            br = kr;
          }
        }
  asym_curve(c[bc], w[bl], w[br], d[bd], offset, n, curve.data());
  return curve;
}

inline std::vector<double> sigmoid(const std::vector<double> &s, double base, double amp) {
  const int n = static_cast<int>(s.size());
  if (n <= 0) return {};
  double rate[100];
  double lag[8];
  for (int m = 0; m < 100; ++m) rate[m] = 0.01 * m + 0.01;
  const double q = amp / base;
  const double dq = q - 1;
  // This is the absolute value of amp / base - 1: base 0.2 and amp 0.55 give 1.75, and the lags
  // are 1.75, 17.5 and so on up to 1.75e7.
  const double lb = dq < 0 ? 1 - q : dq;
  for (int j = 0; j < 8; ++j) lag[j] = lb * std::pow(10.0, j);
  std::vector<double> curve(s.size());
  double costs[800];
  for (int m = 0; m < 100; ++m)
    for (int j = 0; j < 8; ++j) {
      logistic_curve(base, amp, rate[m], lag[j], n, curve.data());
      // The rate index varies fastest in this layout, although the rate loop is the outer one. The
      // index order affects how the sort arranges ties, and the lookups below undo it: 305 is lag
      // 3, rate 5.
      costs[100 * j + m] = cost(s.data(), curve.data(), n);
    }
  const auto rank = sort(costs, 800);
  const double total = base + amp;
  const double level = total - 0.01 * total;
  // Goes through the 100 cheapest curves in order of cost and returns the first whose peak reaches
  // 99% of base + amp.
  for (int p = 0; p < 100; ++p) {
    const int k = rank[p];
    logistic_curve(base, amp, rate[k % 100], lag[k / 100], n, curve.data());
    double peak = curve[0];
    for (int i = 1; i < n; ++i)
      if (curve[i] > peak) peak = curve[i];
    // Written as a negation so that a NaN peak is accepted as well.
    if (!(peak < level)) return curve;
  }
  // None of them came close enough to the upper level, so the first in the ranking is used
  // regardless of its peak.
  const int k = rank[0];
  logistic_curve(base, amp, rate[k % 100], lag[k / 100], n, curve.data());
  return curve;
}

}  // namespace reference
