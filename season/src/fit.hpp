// Seed, refinement and upper envelope of one season's fit.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "models.hpp"

namespace ardolin::season {

// A season's valid observations: days relative to the window's first day,
// values and weights (all > 0).
struct Observations {
  const double *t = nullptr;
  const double *y = nullptr;
  const double *w = nullptr;
  int count = 0;
};

// An asymmetric Gaussian in days: the seed of both models.
struct Seed {
  double base = 0.0;
  double amplitude = 0.0;
  double centre = 0.0;
  double left = 0.0;  // standard deviations of the two sides, days
  double right = 0.0;
  double grid_rmse = 0.0;  // of the grid point's curve at the observations
  double range = 0.0;      // largest minus smallest observation
};

// The grid search's buffers, reused from season to season.
struct GridScratch {
  std::vector<double> scaled;  // the values scaled to [0, 1]
  std::vector<double> curve;   // the grid point's curve
};

// The window's m periods (values NaN where not valid, t relative days of
// every period): the library's asymmetric Gaussian grid search on the values
// scaled to [0, 1], read back in days. False when the grid search cannot run.
bool seed_from_grid(int m, const double *values, const double *t, double lo, double hi,
                    double width_scale, GridScratch &scratch, Seed *seed);

struct Refined {
  std::array<double, 6> p{};  // solver parameters (models.hpp)
  bool converged = false;
};

// The solvers of both models with their buffers, kept by one thread from
// fit to fit: once they have reached the size of the largest season, a fit
// allocates nothing but what the solver's own matrices need when the count
// of observations changes.
class Solvers {
 public:
  Solvers();
  ~Solvers();
  Solvers(const Solvers &) = delete;
  Solvers &operator=(const Solvers &) = delete;

  struct State;  // refine.cpp
  State &state() { return *state_; }

 private:
  std::unique_ptr<State> state_;
};

// Weighted least squares from the seed, then refits refit times with the
// observations below the curve weighted by refit_weight.
Refined refine(int model, const Window &window, const Observations &obs, const Seed &seed,
               int refits, double refit_weight, Solvers &solvers);

// The model's value at relative day t.
double curve_value(int model, const Window &window, const double *p, double t);

}  // namespace ardolin::season
