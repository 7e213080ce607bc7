// The two season models in days, on the solver's parameters.
//
// The solver works on unconstrained parameters: the centre (and the two
// logistic midpoints) as u with t = lo + span / (1 + exp(-u)), so they stay
// inside the window, and widths and rates as their logarithms, so they stay
// positive. These helpers map between the two, for doubles and for the
// solver's automatic-derivative numbers alike.
#pragma once

#include <cmath>

#include <ceres/jet.h>

namespace ardolin::season {

inline constexpr int kGaussParameters = 5;     // base, amplitude, u_c, log wl, log wr
inline constexpr int kLogisticParameters = 6;  // base, amplitude, u1, log r1, u2, log r2

struct Window {
  double lo = 0.0;    // first day of the window (relative days)
  double span = 1.0;  // last day minus first day, > 0
  // The double logistic's amplitude parameter runs from 0 to this, as
  // amplitude_max / (1 + exp(-v)): two logistics close together with an
  // ever larger amplitude describe a bump ever more closely, and without a
  // bound the solver walks that way without end.
  double amplitude_max = 1.0;
};

// The value part of a number: the double itself, or a jet's scalar.
inline double value_of(double x) { return x; }
template <int N>
double value_of(const ceres::Jet<double, N> &x) {
  return x.a;
}

template <typename T>
T inside(const Window &w, const T &u) {
  using std::exp;
  return T(w.lo) + T(w.span) / (T(1.0) + exp(-u));
}

// The v that maps to the double logistic's amplitude a.
inline double logistic_amplitude_parameter(const Window &w, double a) {
  double f = a / w.amplitude_max;
  if (!(f > 0.02)) f = 0.02;
  if (f > 0.98) f = 0.98;
  return std::log(f / (1.0 - f));
}

// The u that maps to day t, t kept a little inside the window so the seed is
// not at the transform's flat ends.
inline double outside(const Window &w, double t) {
  double f = (t - w.lo) / w.span;
  if (!(f > 0.02)) f = 0.02;
  if (f > 0.98) f = 0.98;
  return std::log(f / (1.0 - f));
}

template <typename T>
T asym_gauss_value(const Window &w, const T *p, double t) {
  using std::exp;
  const T c = inside(w, p[2]);
  const T d = T(t) - c;
  const T width = value_of(d) <= 0.0 ? exp(p[3]) : exp(p[4]);
  const T x = d / width;
  return p[0] + p[1] * exp(T(-0.5) * x * x);
}

template <typename T>
T double_logistic_value(const Window &w, const T *p, double t) {
  using std::exp;
  const T t1 = inside(w, p[2]);
  const T t2 = inside(w, p[4]);
  const T up = T(1.0) / (T(1.0) + exp(-exp(p[3]) * (T(t) - t1)));
  const T down = T(1.0) / (T(1.0) + exp(-exp(p[5]) * (T(t) - t2)));
  const T amplitude = T(w.amplitude_max) / (T(1.0) + exp(-p[1]));
  return p[0] + amplitude * (up - down);
}

}  // namespace ardolin::season
