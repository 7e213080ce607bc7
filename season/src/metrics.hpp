// Phenology metrics of a refined season curve sampled daily.
#pragma once

#include "models.hpp"

namespace ardolin::season {

// Writes sos .. integral_above_base and year into out (ardolin_season_field
// order) for the curve of model with solver parameters p over window
// (relative days; origin is the day number of relative day 0). Returns an
// ardolin_season_status.
int read_metrics(int model, const Window &window, double origin, const double *p, double threshold,
                 double *out);

}  // namespace ardolin::season
