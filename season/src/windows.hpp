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

// A season found between two troughs of the smoothed series.
struct DetectedSeason {
  SeasonWindow w;
  int year = 0;       // season year (index into Layout::starts)
  double rise = 0.0;  // peak above the higher of its two troughs
};

// The buffers of the windows' search, reused from series to series.
struct WindowScratch {
  std::vector<double> bounds;         // calendar: the season years' bounds moved to troughs
  std::vector<int> at;                // detected: the periods with a smoothed value
  std::vector<int> troughs;           // detected: troughs, as positions into at
  std::vector<DetectedSeason> found;  // detected: the seasons between them
};

// The windows of the season years, each between the troughs next to its
// bounds, into windows (cleared first), in slot order.
void calendar_windows(int n, const double *days, const double *smoothed, const Layout &layout,
                      WindowScratch &scratch, std::vector<SeasonWindow> &windows);

// The windows between the troughs of the smoothed series, at most two per
// season year, into windows (cleared first), in slot order.
void detected_windows(int n, const double *days, const double *smoothed, const Layout &layout,
                      const ardolin_season_options &o, WindowScratch &scratch,
                      std::vector<SeasonWindow> &windows);

}  // namespace ardolin::season
