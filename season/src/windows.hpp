// Season slots of a run and the windows of one series' seasons.
#pragma once

#include <vector>

#include <ardolin/season.h>

namespace ardolin::season {

// The season years that the dates reach into, and their slots.
struct Layout {
  std::vector<double> starts;  // first day of each season year, and one more
  std::vector<int> year;       // slot's year
  std::vector<int> index;      // 0 for calendar slots, 1 or 2 when detected
  int per_year = 1;
  int slots() const { return static_cast<int>(year.size()); }
};

Layout make_layout(int n, const double *days, const ardolin_season_options &o);

// One season: periods first .. last of the series (both troughs included).
struct SeasonWindow {
  int slot = 0;
  int first = 0;
  int last = 0;
};

// The weighted mean of the valid observations within half_width days of
// each period, under a triangular kernel; NaN where none is in reach.
void smooth(int n, const double *days, const double *values, const double *weights,
            double half_width, double *out);

std::vector<SeasonWindow> calendar_windows(int n, const double *days, const double *smoothed,
                                           const Layout &layout);

std::vector<SeasonWindow> detected_windows(int n, const double *days, const double *smoothed,
                                           const Layout &layout, const ardolin_season_options &o);

}  // namespace ardolin::season
