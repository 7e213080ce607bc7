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

void calendar_windows(int n, const double *days, const double *smoothed, const Layout &layout,
                      WindowScratch &scratch, std::vector<SeasonWindow> &windows) {
  // Each season year's start moves to the lowest smoothed value within a
  // quarter year of it, so the window holds the base on both sides and not
  // the neighbouring seasons' slopes.
  std::vector<double> &bounds = scratch.bounds;
  bounds.clear();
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
  windows.clear();
  for (int s = 0; s + 1 < static_cast<int>(bounds.size()); ++s) {
    SeasonWindow w;
    w.slot = s;
    w.first = static_cast<int>(std::lower_bound(days, days + n, bounds[s]) - days);
    w.last = static_cast<int>(std::upper_bound(days, days + n, bounds[s + 1]) - days) - 1;
    if (w.last >= w.first) windows.push_back(w);
  }
}

namespace {

// The smoothed series at its periods with a value: position k is period
// at[k].
struct Valid {
  const double *days;
  const double *smoothed;
  const int *at;
  int q;  // count of positions

  double s(int k) const { return smoothed[at[k]]; }
  double d(int k) const { return days[at[k]]; }

  // The first position of the highest value among a .. b.
  int peak_between(int a, int b) const {
    int best = a;
    for (int k = a + 1; k <= b; ++k) {
      if (s(k) > s(best)) best = k;
    }
    return best;
  }
};

// Troughs: the two ends and every local minimum (the first of a flat one).
void find_troughs(const Valid &v, std::vector<int> &troughs) {
  troughs.clear();
  troughs.push_back(0);
  for (int k = 1; k + 1 < v.q; ++k) {
    if (v.s(k) < v.s(k - 1) && v.s(k) <= v.s(k + 1)) troughs.push_back(k);
  }
  troughs.push_back(v.q - 1);
}

// Merge: the interior trough that separates the least (the lower of the
// peaks beside it minus its value), among those shallower than least or
// nearer than min_distance days to a neighbouring trough, goes, until none
// is left. The ends stay.
void merge_troughs(const Valid &v, double least, double min_distance, std::vector<int> &troughs) {
  for (;;) {
    int worst = -1;
    double worst_depth = std::numeric_limits<double>::infinity();
    const int t = static_cast<int>(troughs.size());
    for (int j = 1; j + 1 < t; ++j) {
      const double left = v.s(v.peak_between(troughs[j - 1], troughs[j]));
      const double right = v.s(v.peak_between(troughs[j], troughs[j + 1]));
      const double depth = std::fmin(left, right) - v.s(troughs[j]);
      const bool near = (j > 1 && v.d(troughs[j]) - v.d(troughs[j - 1]) < min_distance) ||
                        (j + 2 < t && v.d(troughs[j + 1]) - v.d(troughs[j]) < min_distance);
      if ((depth < least || near) && depth < worst_depth) {
        worst = j;
        worst_depth = depth;
      }
    }
    if (worst < 0) return;
    troughs.erase(troughs.begin() + worst);
  }
}

// Seasons between troughs, peaked inside and rising at least least above
// both bounds, within the layout's season years.
void seasons_between(const Valid &v, const std::vector<int> &troughs, double least,
                     const Layout &layout, std::vector<DetectedSeason> &found) {
  found.clear();
  for (size_t j = 0; j + 1 < troughs.size(); ++j) {
    const int a = troughs[j];
    const int b = troughs[j + 1];
    const int p = v.peak_between(a, b);
    const double rise = v.s(p) - std::fmax(v.s(a), v.s(b));
    if (p == 0 || p == v.q - 1 || rise < least) continue;
    const int y = season_year_of(layout, v.d(p));
    if (y < 0 || y + 1 >= static_cast<int>(layout.starts.size())) continue;
    found.push_back({{0, v.at[a], v.at[b]}, y, rise});
  }
}

// At most two seasons per season year, the two of largest rise (the
// earlier of equal ones), in their order and in the year's two slots.
void keep_two_per_year(const std::vector<DetectedSeason> &found,
                       std::vector<SeasonWindow> &windows) {
  windows.clear();
  for (size_t i = 0; i < found.size();) {
    size_t e = i;
    while (e < found.size() && found[e].year == found[i].year) ++e;
    size_t first = i;
    for (size_t k = i + 1; k < e; ++k) {
      if (found[k].rise > found[first].rise) first = k;
    }
    size_t second = e;  // none yet
    for (size_t k = i; k < e; ++k) {
      if (k != first && (second == e || found[k].rise > found[second].rise)) second = k;
    }
    auto keep = [&](size_t k, int r) {
      SeasonWindow w = found[k].w;
      w.slot = found[k].year * 2 + r;
      windows.push_back(w);
    };
    if (second == e) {
      keep(first, 0);
    } else {
      keep(std::min(first, second), 0);
      keep(std::max(first, second), 1);
    }
    i = e;
  }
}

}  // namespace

void detected_windows(int n, const double *days, const double *smoothed, const Layout &layout,
                      const ardolin_season_options &o, WindowScratch &scratch,
                      std::vector<SeasonWindow> &windows) {
  windows.clear();
  std::vector<int> &at = scratch.at;
  at.clear();
  for (int i = 0; i < n; ++i) {
    if (std::isfinite(smoothed[i])) at.push_back(i);
  }
  const Valid v{days, smoothed, at.data(), static_cast<int>(at.size())};
  if (v.q < 3) return;
  double smin = std::numeric_limits<double>::infinity();
  double smax = -std::numeric_limits<double>::infinity();
  for (int k = 0; k < v.q; ++k) {
    smin = std::fmin(smin, v.s(k));
    smax = std::fmax(smax, v.s(k));
  }
  const double least = o.min_amplitude * (smax - smin);
  if (!(smax > smin)) return;
  find_troughs(v, scratch.troughs);
  merge_troughs(v, least, o.min_distance, scratch.troughs);
  seasons_between(v, scratch.troughs, least, layout, scratch.found);
  keep_two_per_year(scratch.found, windows);
}

}  // namespace ardolin::season
