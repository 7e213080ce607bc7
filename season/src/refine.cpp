// Weighted least squares of a season's model with Ceres' TinySolver
// (Levenberg-Marquardt with automatic derivatives), and the upper envelope.
#include <cmath>

#include <ceres/tiny_solver.h>
#include <ceres/tiny_solver_autodiff_function.h>

#include <ardolin/season.h>
#include "fit.hpp"

namespace ardolin::season {

namespace {

// Residuals sqrt(weight) * (observed - model) of one model.
template <int Model>
struct Residuals {
  const Window *window;
  const Observations *obs;
  const double *root_weight;

  int NumResiduals() const { return obs->count; }

  template <typename T>
  bool operator()(const T *p, T *r) const {
    for (int j = 0; j < obs->count; ++j) {
      const T f = Model == ARDOLIN_SEASON_ASYMGAUSS ? asym_gauss_value(*window, p, obs->t[j])
                                                    : double_logistic_value(*window, p, obs->t[j]);
      r[j] = T(root_weight[j]) * (T(obs->y[j]) - f);
    }
    return true;
  }
};

template <int Model, int P>
bool solve(const Window &window, const Observations &obs, const double *root_weight, double *p) {
  using Functor = Residuals<Model>;
  using Function = ceres::TinySolverAutoDiffFunction<Functor, Eigen::Dynamic, P>;
  const Functor functor{&window, &obs, root_weight};
  const Function function(functor);
  ceres::TinySolver<Function> solver;
  solver.options.max_num_iterations = 1000;
  solver.options.gradient_tolerance = 1e-12;
  solver.options.parameter_tolerance = 1e-9;
  solver.options.function_tolerance = 1e-10;
  Eigen::Matrix<double, P, 1> x;
  for (int i = 0; i < P; ++i) x[i] = p[i];
  const auto &summary = solver.Solve(function, &x);
  for (int i = 0; i < P; ++i) p[i] = x[i];
  bool finite = true;
  for (int i = 0; i < P; ++i) finite = finite && std::isfinite(p[i]);
  return finite && summary.status != decltype(solver)::HIT_MAX_ITERATIONS;
}

bool solve_model(int model, const Window &window, const Observations &obs,
                 const double *root_weight, double *p) {
  return model == ARDOLIN_SEASON_ASYMGAUSS
             ? solve<ARDOLIN_SEASON_ASYMGAUSS, kGaussParameters>(window, obs, root_weight, p)
             : solve<ARDOLIN_SEASON_DOUBLELOGISTIC, kLogisticParameters>(window, obs, root_weight,
                                                                         p);
}

// The half-maximum of a Gaussian side lies sqrt(2 ln 2) standard deviations
// from the centre, where the side's slope is amplitude sqrt(ln 2 / 2) / sd;
// a logistic has its half-way point there with the same slope when its rate
// is 4 sqrt(ln 2 / 2) / sd.
inline constexpr double kHalfWidth = 1.1774100225154747;
inline constexpr double kRatePerInverseSd = 2.3548200450309493;

}  // namespace

double curve_value(int model, const Window &window, const double *p, double t) {
  return model == ARDOLIN_SEASON_ASYMGAUSS ? asym_gauss_value(window, p, t)
                                           : double_logistic_value(window, p, t);
}

Refined refine(int model, const Window &window, const Observations &obs, const Seed &seed,
               int refits, double refit_weight, double *scratch) {
  Refined out;
  double *p = out.p.data();
  if (model == ARDOLIN_SEASON_ASYMGAUSS) {
    p[0] = seed.base;
    p[1] = seed.amplitude;
    p[2] = outside(window, seed.centre);
    p[3] = std::log(seed.left);
    p[4] = std::log(seed.right);
  } else {
    p[0] = seed.base;
    p[1] = logistic_amplitude_parameter(window, seed.amplitude);
    p[2] = outside(window, seed.centre - kHalfWidth * seed.left);
    p[3] = std::log(kRatePerInverseSd / seed.left);
    p[4] = outside(window, seed.centre + kHalfWidth * seed.right);
    p[5] = std::log(kRatePerInverseSd / seed.right);
  }
  double *root_weight = scratch;
  for (int j = 0; j < obs.count; ++j) root_weight[j] = std::sqrt(obs.w[j]);
  out.converged = solve_model(model, window, obs, root_weight, p);
  // Upper envelope: clouds, haze and snow bias observations low, so each
  // refit trusts an observation below the curve less than one on or above
  // it. Weights are set afresh from the user's weights every time.
  const double root_refit = std::sqrt(refit_weight);
  for (int k = 0; k < refits && out.converged; ++k) {
    for (int j = 0; j < obs.count; ++j) {
      const double f = curve_value(model, window, p, obs.t[j]);
      root_weight[j] = std::sqrt(obs.w[j]) * (obs.y[j] < f ? root_refit : 1.0);
    }
    out.converged = solve_model(model, window, obs, root_weight, p);
  }
  return out;
}

}  // namespace ardolin::season
