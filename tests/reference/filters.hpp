// Literal, unoptimised versions of the filters: the tripled series and the
// walks exactly as the algorithms are described, for comparison with the
// library on many inputs. Console lines are not printed here; the running
// average returns how many of each it would print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reference {

// Position n + i of the result is element i with a full copy on either side, so a window around
// the middle copy wraps round the ends of the series.
inline std::vector<double> tripled(const std::vector<double> &s) {
  std::vector<double> t(3 * s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    t[i] = t[s.size() + i] = t[2 * s.size() + i] = s[i];
  }
  return t;
}

// Walks the tripled series once from the left and returns the middle copy. Jumps made in the first
// copy decide where the walk enters the middle, so it cannot start at n.
inline std::vector<double> bise(const std::vector<double> &s, int w) {
  const auto n = static_cast<std::int64_t>(s.size());
  if (n == 0) return {};
  const auto t = tripled(s);
  const std::int64_t len = 3 * n;
  std::vector<double> y(static_cast<std::size_t>(len), 0.0);
  y[0] = t[0];
  std::int64_t c = 1;
  while (c < len) {
    const double e = t[c];
    const double f = t[c - 1];
    // A NaN on either side fails this test and takes the drop path. There the threshold is NaN
    // too, nothing exceeds it, and the element is kept as it is.
    if (e >= f) {
      y[c] = e;
      ++c;
      continue;
    }
    // The end is exclusive, so window w looks at c + 1 to c + w - 1.
    const std::int64_t end = c + w < len ? c + w : len - 1;
    // A later value must regain more than a fifth of the drop: falling from 1.0 to 0.5 sets the
    // threshold at 0.6.
    const double h = e + 0.2 * (f - e);
    if (c + 1 >= end) {
      y[c] = e;
      ++c;
      continue;
    }
    double g = 0.0;
    std::int64_t offset = 0;
    // Finds the highest value above the threshold, the earliest on ties, and stops once the level
    // before the drop is reached. After 1.0, 0.5 the values 0.55, 0.7, 0.65 give g = 0.7 and
    // offset 2, so two gaps of -1 precede 0.7.
    for (std::int64_t i = c + 1; i < end; ++i) {
      if (t[i] > h && t[i] > g) {
        g = t[i];
        offset = i - c;
      }
      if (g >= f) break;
    }
    if (g == 0.0) {
      y[c] = e;
      ++c;
      continue;
    }
    for (std::int64_t k = 0; k < offset; ++k) y[c + k] = -1.0;
    y[c + offset] = g;
    c = c + offset + 1;
  }
  return {y.begin() + n, y.begin() + 2 * n};
}

struct RunAvgResult {
  std::vector<double> out;
  std::string console;  // the lines the library prints, in order
};

inline RunAvgResult run_avg(const std::vector<double> &s, int w) {
  RunAvgResult r;
  const auto n = static_cast<std::int64_t>(s.size());
  const auto t = tripled(s);
  std::vector<std::int64_t> list;
  // Zero counts as valid here, unlike in sav_gol, and NaN does not.
  for (std::int64_t p = 0; p < 3 * n; ++p) {
    if (t[p] >= 0) list.push_back(p);
  }
  // Even windows grow by one to have a middle: 4 becomes 5, with two values on each side.
  const std::int64_t width = (w % 2 == 1) ? w : w + 1;
  const std::int64_t half = (width - 1) / 2;
  std::vector<double> y(static_cast<std::size_t>(3 * n), 0.0);
  for (std::int64_t m = n; m < 2 * n; ++m) {
    const double x = t[m];
    if (x < 0) {
      y[m] = -1.0;
      continue;
    }
    std::int64_t k = -1;
    for (std::size_t q = 0; q < list.size(); ++q) {
      if (list[q] == m) {
        k = static_cast<std::int64_t>(q);
        break;
      }
    }
    // Only NaN gets here: it passes the test for negative values but is missing from the list.
    if (k < 0) {
      r.console += "Unvalid position..\n";
      y[m] = -1.0;
      continue;
    }
    const std::int64_t lo = k - half;
    const std::int64_t hi = k + half;
    // The window counts valid values, not positions, so it stretches across gaps.
    if (lo < 0 || hi >= static_cast<std::int64_t>(list.size())) {
      r.console += "Not enough values..\n";
      y[m] = -1.0;
      continue;
    }
    double sum = 0.0;
    for (std::int64_t i = lo; i <= hi; ++i) sum += t[list[i]];
    y[m] = sum / static_cast<double>(width);
  }
  r.out.assign(y.begin() + n, y.begin() + 2 * n);
  return r;
}

// The coefficient count must be odd, since h values are taken on each side of one centre. One
// output without enough valid values turns the whole result into -1.
inline std::vector<double> sav_gol(const std::vector<double> &s, const std::vector<double> &coef) {
  const auto n = static_cast<std::int64_t>(s.size());
  const auto k = static_cast<std::int64_t>(coef.size());
  const std::int64_t h = k / 2;
  const auto t = tripled(s);
  const auto valid = [&](std::int64_t p) { return !(t[p] <= 0); };
  const std::vector<double> gaps(s.size(), -1.0);
  std::vector<double> out(s.size());
  std::vector<double> b(static_cast<std::size_t>(k));
  for (std::int64_t j = n; j < 2 * n; ++j) {
    std::int64_t c = -1;
    // The search starts one step away, so the element itself is not tested as its own centre; at
    // equal distance the right neighbour wins.
    for (std::int64_t d = 1;; ++d) {
      if (j + d >= 3 * n && j - d < 0) break;
      if (j + d < 3 * n && valid(j + d)) {
        c = j + d;
        break;
      }
      if (j - d >= 0 && valid(j - d)) {
        c = j - d;
        break;
      }
    }
    if (c < 0) return gaps;
    b[h] = t[c];
    std::int64_t found = 0;
    // Values are stored outwards from the centre, so the left half is not in series order: for
    // five coefficients b holds c-1, c-2, c, c+1, c+2, counted in valid values.
    for (std::int64_t p = c - 1; found < h; --p) {
      if (p < 0) return gaps;
      if (valid(p)) b[found++] = t[p];
    }
    found = 0;
    for (std::int64_t p = c + 1; found < h; ++p) {
      if (p >= 3 * n) return gaps;
      if (valid(p)) b[h + 1 + found++] = t[p];
    }
    double sum = 0.0;
    for (std::int64_t i = 0; i < k; ++i) sum += coef[i] * b[i];
    out[j - n] = sum;
  }
  return out;
}

}  // namespace reference
