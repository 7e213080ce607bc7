/*
 * Scores a model curve against observations, and finds an array's largest value.
 */
#include "fitting/fitting.hpp"

namespace ardolin::fitting {

double cost(const double *observed, const double *model, int n) {
  double sum = 0.0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    // A NaN observation fails this test too and is skipped.
    if (observed[i] > 0.0) {
      const double d = observed[i] - model[i];
      sum += d * d;
      ++count;
    }
  }
  return sum / count;  // 0 / 0 is NaN when nothing counted
}

double maximum(const double *values, int n) {
  // Needs n >= 1; a NaN here is returned, later ones are passed over.
  double m = values[0];
  for (int i = 1; i < n; ++i) {
    if (values[i] > m) {
      m = values[i];
    }
  }
  return m;
}

}  // namespace ardolin::fitting
