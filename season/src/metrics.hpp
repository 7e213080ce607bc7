// Phenology metrics of a refined season curve sampled daily.
#pragma once

#include <vector>

#include "models.hpp"

namespace ardolin::season {

// Writes sos .. integral_above_base, the parameters p1 .. p6 and year into
// out (ardolin_season_field order) for the curve of model with solver
// parameters p over window (relative days; origin is the day number of
// relative day 0). daily holds the curve's daily samples, reused from
// season to season. Returns an ardolin_season_status.
int read_metrics(int model, const Window &window, double origin, const double *p, double threshold,
                 std::vector<double> &daily, double *out);

}  // namespace ardolin::season
