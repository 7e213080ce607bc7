// Weighted least squares of a season's model with Ceres' TinySolver
// (Levenberg-Marquardt with automatic derivatives), and the upper envelope.
#include <cmath>
#include <vector>

#include <ceres/tiny_solver.h>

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

template <int P>
using Jet = ceres::Jet<double, P>;

// The residuals and their Jacobian by automatic derivatives, as the
// solver's function: Ceres' own adapter, but with the residuals' jets in a
// buffer the thread keeps, where Ceres' allocates them afresh for every
// solve. The arithmetic is the adapter's, step for step.
template <int Model, int P>
class Function {
 public:
  using Scalar = double;
  enum { NUM_PARAMETERS = P, NUM_RESIDUALS = Eigen::Dynamic };

  Function(const Residuals<Model> &residuals, Jet<P> *jets) : residuals_(residuals), jets_(jets) {}

  int NumResiduals() const { return residuals_.NumResiduals(); }

  bool operator()(const double *parameters, double *residuals, double *jacobian) const {
    if (jacobian == nullptr) return residuals_(parameters, residuals);
    for (int i = 0; i < P; ++i) {
      parameters_[i].a = parameters[i];
      parameters_[i].v.setZero();
      parameters_[i].v[i] = 1.0;
    }
    if (!residuals_(parameters_, jets_)) return false;
    const int count = NumResiduals();
    Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, P>> j(jacobian, count, P);
    for (int r = 0; r < count; ++r) {
      residuals[r] = jets_[r].a;
      j.row(r) = jets_[r].v;
    }
    return true;
  }

 private:
  const Residuals<Model> &residuals_;
  Jet<P> *jets_;
  mutable Jet<P> parameters_[P];
};

// One model's solver and its jets, reused from solve to solve: every solve
// sets all of the solver's state afresh, so the results do not depend on
// the solves before.
template <int Model, int P>
struct ModelSolver {
  ModelSolver() {
    solver.options.max_num_iterations = 1000;
    solver.options.gradient_tolerance = 1e-12;
    solver.options.parameter_tolerance = 1e-9;
    solver.options.function_tolerance = 1e-10;
  }

  bool solve(const Window &window, const Observations &obs, const double *root_weight, double *p) {
    jets.resize(static_cast<std::size_t>(obs.count));
    const Residuals<Model> residuals{&window, &obs, root_weight};
    const Function<Model, P> function(residuals, jets.data());
    Eigen::Matrix<double, P, 1> x;
    for (int i = 0; i < P; ++i) x[i] = p[i];
    const auto &summary = solver.Solve(function, &x);
    for (int i = 0; i < P; ++i) p[i] = x[i];
    bool finite = true;
    for (int i = 0; i < P; ++i) finite = finite && std::isfinite(p[i]);
    return finite && summary.status != decltype(solver)::HIT_MAX_ITERATIONS;
  }

  ceres::TinySolver<Function<Model, P>> solver;
  std::vector<Jet<P>> jets;
};

// The half-maximum of a Gaussian side lies sqrt(2 ln 2) standard deviations
// from the centre, where the side's slope is amplitude sqrt(ln 2 / 2) / sd;
// a logistic has its half-way point there with the same slope when its rate
// is 4 sqrt(ln 2 / 2) / sd.
inline constexpr double kHalfWidth = 1.1774100225154747;
inline constexpr double kRatePerInverseSd = 2.3548200450309493;

// The solver's parameters of the seed.
void start_from_seed(int model, const Window &window, const Seed &seed, double *p) {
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
}

}  // namespace

struct Solvers::State {
  std::vector<double> root_weight;
  ModelSolver<ARDOLIN_SEASON_ASYMGAUSS, kGaussParameters> gauss;
  ModelSolver<ARDOLIN_SEASON_DOUBLELOGISTIC, kLogisticParameters> logistic;

  bool solve(int model, const Window &window, const Observations &obs, double *p) {
    return model == ARDOLIN_SEASON_ASYMGAUSS ? gauss.solve(window, obs, root_weight.data(), p)
                                             : logistic.solve(window, obs, root_weight.data(), p);
  }
};

Solvers::Solvers() : state_(std::make_unique<State>()) {}
Solvers::~Solvers() = default;

double curve_value(int model, const Window &window, const double *p, double t) {
  return model == ARDOLIN_SEASON_ASYMGAUSS ? asym_gauss_value(window, p, t)
                                           : double_logistic_value(window, p, t);
}

Refined refine(int model, const Window &window, const Observations &obs, const Seed &seed,
               int refits, double refit_weight, Solvers &solvers) {
  Refined out;
  double *p = out.p.data();
  start_from_seed(model, window, seed, p);
  Solvers::State &s = solvers.state();
  s.root_weight.resize(static_cast<std::size_t>(obs.count));
  double *root_weight = s.root_weight.data();
  for (int j = 0; j < obs.count; ++j) root_weight[j] = std::sqrt(obs.w[j]);
  out.converged = s.solve(model, window, obs, p);
  // Upper envelope: clouds, haze and snow bias observations low, so each
  // refit trusts an observation below the curve less than one on or above
  // it. Weights are set afresh from the user's weights every time.
  const double root_refit = std::sqrt(refit_weight);
  for (int k = 0; k < refits && out.converged; ++k) {
    for (int j = 0; j < obs.count; ++j) {
      const double f = curve_value(model, window, p, obs.t[j]);
      root_weight[j] = std::sqrt(obs.w[j]) * (obs.y[j] < f ? root_refit : 1.0);
    }
    out.converged = s.solve(model, window, obs, p);
  }
  return out;
}

}  // namespace ardolin::season
