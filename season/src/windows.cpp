#include "windows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calendar.hpp"

namespace ardolin::season {

namespace {

// A calendar boundary moves to the trough within this many days of it.
inline constexpr double kQuarterYear = 91.0;

double season_year_start(long year, int season_start) {
  const int day = std::min(season_start, year_length(year));
  return static_cast<double>(year_start(year) + day - 1);
}

// The season year (index into layout.starts) in which day falls.
int season_year_of(const Layout &layout, double day) {
  const auto it = std::upper_bound(layout.starts.begin(), layout.starts.end(), day);
  return static_cast<int>(it - layout.starts.begin()) - 1;
}

}  // namespace

Layout make_layout(int n, const double *days, const ardolin_season_options &o) {
  Layout layout;
  layout.per_year = o.seasons == ARDOLIN_SEASONS_DETECT ? 2 : 1;
  const long first = year_of_day(static_cast<long>(std::floor(days[0]))) - 1;
  const long last = year_of_day(static_cast<long>(std::floor(days[n - 1])));
  for (long y = first; y <= last; ++y) {
    const double start = season_year_start(y, o.season_start);
    const double end = season_year_start(y + 1, o.season_start);
    if (end <= days[0] || start > days[n - 1]) continue;
    if (layout.starts.empty()) layout.starts.push_back(start);
    layout.starts.push_back(end);
    // The slot is named by the year in which its season would peak when the
    // season year starts at the trough: the year of the day half a year and
    // a week after the start (a season year from 1 July, or 30 June in a
    // leap year, is named by the next year).
    const int name = static_cast<int>(year_of_day(static_cast<long>(start) + 190));
    for (int k = 0; k < layout.per_year; ++k) {
      layout.year.push_back(name);
      layout.index.push_back(layout.per_year == 1 ? 0 : k + 1);
    }
  }
  return layout;
}

void smooth(int n, const double *days, const double *values, const double *weights,
            double half_width, double *out) {
  int lo = 0;
  for (int i = 0; i < n; ++i) {
    while (days[lo] < days[i] - half_width) ++lo;
    double sum = 0.0;
    double total = 0.0;
    for (int j = lo; j < n && days[j] <= days[i] + half_width; ++j) {
      if (!std::isfinite(values[j])) continue;
      const double k = (1.0 - std::fabs(days[j] - days[i]) / (half_width + 1.0)) * weights[j];
      sum += k * values[j];
      total += k;
    }
    out[i] = total > 0.0 ? sum / total : NAN;
  }
}

std::vector<SeasonWindow> calendar_windows(int n, const double *days, const double *smoothed,
                                           const Layout &layout) {
  // Each season year's start moves to the lowest smoothed value within a
  // quarter year of it, so the window holds the base on both sides and not
  // the neighbouring seasons' slopes.
  std::vector<double> bounds;
  for (double start : layout.starts) {
    double best = start;
    double low = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
      if (std::fabs(days[i] - start) <= kQuarterYear && smoothed[i] < low) {
        low = smoothed[i];
        best = days[i];
      }
    }
    bounds.push_back(best);
  }
  std::vector<SeasonWindow> windows;
  for (int s = 0; s + 1 < static_cast<int>(bounds.size()); ++s) {
    SeasonWindow w;
    w.slot = s;
    w.first = static_cast<int>(std::lower_bound(days, days + n, bounds[s]) - days);
    w.last = static_cast<int>(std::upper_bound(days, days + n, bounds[s + 1]) - days) - 1;
    if (w.last >= w.first) windows.push_back(w);
  }
  return windows;
}

std::vector<SeasonWindow> detected_windows(int n, const double *days, const double *smoothed,
                                           const Layout &layout, const ardolin_season_options &o) {
  std::vector<int> at;  // periods with a smoothed value
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(smoothed[i])) at.push_back(i);
  }
  const int q = static_cast<int>(at.size());
  std::vector<SeasonWindow> windows;
  if (q < 3) return windows;
  auto s = [&](int k) { return smoothed[at[k]]; };
  auto d = [&](int k) { return days[at[k]]; };
  double smin = std::numeric_limits<double>::infinity();
  double smax = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < q; ++k) {
    smin = std::fmin(smin, s(k));
    smax = std::fmax(smax, s(k));
  }
  const double least = o.min_amplitude * (smax - smin);
  if (!(smax > smin)) return windows;

  // Troughs: the two ends and every local minimum (the first of a flat one).
  std::vector<int> troughs{0};
  for (int k = 1; k + 1 < q; ++k) {
    if (s(k) < s(k - 1) && s(k) <= s(k + 1)) troughs.push_back(k);
  }
  troughs.push_back(q - 1);
  auto peak_between = [&](int a, int b) {
    int best = a;
    for (int k = a + 1; k <= b; ++k) {
      if (s(k) > s(best)) best = k;
    }
    return best;
  };
  // Merge: the interior trough that separates the least (the lower of the
  // peaks beside it minus its value), among those too shallow or too near a
  // neighbouring trough, goes, until none is left. The ends stay.
  for (;;) {
    int worst = -1;
    double worst_depth = std::numeric_limits<double>::infinity();
    const int t = static_cast<int>(troughs.size());
    for (int j = 1; j + 1 < t; ++j) {
      const double left = s(peak_between(troughs[j - 1], troughs[j]));
      const double right = s(peak_between(troughs[j], troughs[j + 1]));
      const double depth = std::fmin(left, right) - s(troughs[j]);
      const bool near = (j > 1 && d(troughs[j]) - d(troughs[j - 1]) < o.min_distance) ||
                        (j + 2 < t && d(troughs[j + 1]) - d(troughs[j]) < o.min_distance);
      if ((depth < least || near) && depth < worst_depth) {
        worst = j;
        worst_depth = depth;
      }
    }
    if (worst < 0) break;
    troughs.erase(troughs.begin() + worst);
  }
  // Seasons between troughs, peaked inside and rising enough above both
  // bounds; at most two per season year, the largest kept.
  struct Found {
    SeasonWindow w;
    int year;
    double rise;
    double peak_day;
  };
  std::vector<Found> found;
  for (size_t j = 0; j + 1 < troughs.size(); ++j) {
    const int a = troughs[j];
    const int b = troughs[j + 1];
    const int p = peak_between(a, b);
    const double rise = s(p) - std::fmax(s(a), s(b));
    if (p == 0 || p == q - 1 || rise < least) continue;
    const int y = season_year_of(layout, d(p));
    if (y < 0 || y + 1 >= static_cast<int>(layout.starts.size())) continue;
    found.push_back({{0, at[a], at[b]}, y, rise, d(p)});
  }
  for (size_t i = 0; i < found.size();) {
    size_t e = i;
    while (e < found.size() && found[e].year == found[i].year) ++e;
    std::vector<size_t> keep;
    for (size_t k = i; k < e; ++k) keep.push_back(k);
    std::stable_sort(keep.begin(), keep.end(),
                     [&](size_t x, size_t y) { return found[x].rise > found[y].rise; });
    if (keep.size() > 2) keep.resize(2);
    std::sort(keep.begin(), keep.end());
    for (size_t r = 0; r < keep.size(); ++r) {
      SeasonWindow w = found[keep[r]].w;
      w.slot = found[keep[r]].year * 2 + static_cast<int>(r);
      windows.push_back(w);
    }
    i = e;
  }
  return windows;
}

}  // namespace ardolin::season
