// Draws one series before and after a filter and a fit, to PNG or SVG.
#pragma once

#include <string>
#include <vector>

#include "ops.hpp"
#include "stack.hpp"

namespace ardolin::cli {

struct PlotOptions {
  std::vector<std::string> inputs;
  std::string output;  // .png or .svg
  ReadOptions read;
  std::string quality;
  Mask mask;
  std::string dates;  // dates list or file (dates.hpp); the x axis in dates when given
  std::int64_t row = 0;
  std::int64_t col = 0;
  bool overwrite = false;
  std::string title;
  // Seasons drawn over the series (needs dates): each season's refined
  // curve, with its sos, pos and eos marked.
  bool season = false;
  int season_model = 0;  // ardolin_season_model
  int season_cut = 0;    // ardolin_season_cut
  int season_start = 1;
  double season_threshold = 0.2;
};

// The parameters line under a plot's title, kept to one short line: steps
// that do nothing are left out, a list of numbers (a filter's coefficients)
// becomes its count, numbers keep 4 significant digits, and the line is cut
// at 95 characters.
std::string summarise_parameters(const std::string &text);

// filter and fit may be null. Throws UserError.
void plot_series(const SeriesOperation *filter, const std::string &filter_name,
                 const SeriesOperation *fit, const std::string &fit_name,
                 const PlotOptions &options);

}  // namespace ardolin::cli
