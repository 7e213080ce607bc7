// The per-series walk of a run and its share-out over the batch layer's
// pool: each worker owns one workspace, created when it takes its first
// chunk of series and reused for every series and season it fits.
#include "series.hpp"

#include <ardolin/batch.h>
#include <ardolin/batch_pool.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "fit.hpp"
#include "metrics.hpp"

namespace ardolin::season {

namespace {

// The buffers of one worker. Each grows to the largest series or season the
// worker meets and keeps its size, so from then on a fit allocates nothing
// of its own (the grid search and the solver's matrices aside).
struct Workspace {
  // The series: its values, its weights (those not finite as 0), its
  // smoothed copy and its seasons' windows.
  std::vector<double> values, weights, smoothed;
  WindowScratch window_scratch;
  std::vector<SeasonWindow> windows;
  // The season: days relative to its first day, its values (NaN where not
  // valid), its valid observations, the curve's daily samples.
  std::vector<double> rel, window_values, t, y, w, daily;
  GridScratch grid;
  Solvers solvers;
};

// The season's days relative to its first day and values (NaN where not
// valid) into rel and window_values, its valid observations into t, y, w;
// returns their count.
int gather(const SeasonWindow &sw, const double *days, Workspace &s) {
  const auto m = static_cast<size_t>(sw.last) - static_cast<size_t>(sw.first) + 1;
  const double origin = days[sw.first];
  for (std::vector<double> *v : {&s.rel, &s.window_values, &s.t, &s.y, &s.w}) v->resize(m);
  int count = 0;
  for (size_t i = 0; i < m; ++i) {
    const size_t at = static_cast<size_t>(sw.first) + i;
    s.rel[i] = days[at] - origin;
    const bool valid = std::isfinite(s.values[at]) && s.weights[at] > 0.0;
    s.window_values[i] = valid ? s.values[at] : NAN;
    if (valid) {
      s.t[count] = s.rel[i];
      s.y[count] = s.values[at];
      s.w[count] = s.weights[at];
      ++count;
    }
  }
  return count;
}

// The root mean square of the residuals of the fitted curve.
double rmse(int model, const Window &window, const double *p, const Observations &obs) {
  double sum = 0.0;
  for (int j = 0; j < obs.count; ++j) {
    const double d = obs.y[j] - curve_value(model, window, p, obs.t[j]);
    sum += d * d;
  }
  return std::sqrt(sum / obs.count);
}

// One season: its valid observations, the seed, the refined fit, the metrics.
void fit_season(const SeasonWindow &sw, const double *days, const ardolin_season_options &o,
                Workspace &s, double *out) {
  const int m = sw.last - sw.first + 1;
  const double origin = days[sw.first];
  const int count = gather(sw, days, s);
  out[ARDOLIN_SEASON_N_VALID] = count;
  const int parameters =
      o.model == ARDOLIN_SEASON_ASYMGAUSS ? kGaussParameters : kLogisticParameters;
  const int least = o.min_valid < 0 ? (m + 2) / 3 : o.min_valid;
  if (count == 0) {
    out[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_NO_DATA;
    return;
  }
  if (count < least || count <= parameters || m < 5) {
    out[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_TOO_FEW;
    return;
  }
  const double span = s.rel[m - 1];
  Window window{0.0, span, 1.0};
  Seed seed;
  if (!seed_from_grid(m, s.window_values.data(), s.rel.data(), 0.0, span, o.width_scale, s.grid,
                      &seed)) {
    out[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_FLAT;
    return;
  }
  // The solver's tolerances are absolute: a season that varies too little
  // would come back as its seed (season.h).
  if (seed.range < ARDOLIN_SEASON_LEAST_RANGE) {
    out[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_SMALL_RANGE;
    return;
  }
  // Three times the observed range: room for two overlapping logistics
  // whose difference peaks well below their amplitude.
  window.amplitude_max = 3.0 * seed.range;
  const Observations obs{s.t.data(), s.y.data(), s.w.data(), count};
  const Refined fit = refine(o.model, window, obs, seed, o.refits, o.refit_weight, s.solvers);
  if (!fit.converged) {
    out[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_NOT_CONVERGED;
    return;
  }
  double metrics[ARDOLIN_SEASON_FIELDS];
  std::copy(out, out + ARDOLIN_SEASON_FIELDS, metrics);
  const int status =
      read_metrics(o.model, window, origin, fit.p.data(), o.threshold, s.daily, metrics);
  out[ARDOLIN_SEASON_STATUS] = status;
  if (status != ARDOLIN_SEASON_FITTED) return;
  metrics[ARDOLIN_SEASON_RMSE] = rmse(o.model, window, fit.p.data(), obs);
  metrics[ARDOLIN_SEASON_GRID_RMSE] = seed.grid_rmse;
  metrics[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_FITTED;
  std::copy(metrics, metrics + ARDOLIN_SEASON_FIELDS, out);
}

// One series: every slot marked without data, the series cut into seasons,
// each season fitted into its slot.
void run_series(int n, const double *values, const double *weights, const double *days,
                const ardolin_season_options &o, const Layout &layout, Workspace &s, double *out) {
  const int slots = layout.slots();
  for (int k = 0; k < slots; ++k) {
    double *f = out + static_cast<size_t>(k) * ARDOLIN_SEASON_FIELDS;
    std::fill(f, f + ARDOLIN_SEASON_FIELDS, NAN);
    f[ARDOLIN_SEASON_YEAR] = layout.year[k];
    f[ARDOLIN_SEASON_N_VALID] = 0.0;
    f[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_NO_DATA;
  }
  s.values.assign(values, values + n);
  s.weights.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double w = weights != nullptr ? weights[i] : 1.0;
    s.weights[i] = std::isfinite(w) ? w : 0.0;
  }
  s.smoothed.resize(static_cast<size_t>(n));
  smooth(n, days, s.values.data(), s.weights.data(), o.smoothing, s.smoothed.data());
  if (o.seasons == ARDOLIN_SEASONS_DETECT) {
    detected_windows(n, days, s.smoothed.data(), layout, o, s.window_scratch, s.windows);
  } else {
    calendar_windows(n, days, s.smoothed.data(), layout, s.window_scratch, s.windows);
  }
  for (const SeasonWindow &w : s.windows) {
    fit_season(w, days, o, s, out + static_cast<size_t>(w.slot) * ARDOLIN_SEASON_FIELDS);
  }
}

// Series per chunk: at most this many, and few enough that every worker
// gets several chunks, so the ones that free up early take the slack.
constexpr int64_t kMostSeriesPerChunk = 16;
constexpr int64_t kChunksPerWorker = 4;

struct Run {
  const Stack *stack;
  const ardolin_season_options *o;
  const Layout *layout;
  double *out;
  int64_t per_chunk;
  std::vector<std::unique_ptr<Workspace>> spaces;  // by worker index
};

int run_chunk(void *context, int64_t chunk, int worker) {
  Run &run = *static_cast<Run *>(context);
  const Stack &st = *run.stack;
  const int64_t stride = static_cast<int64_t>(run.layout->slots()) * ARDOLIN_SEASON_FIELDS;
  try {
    std::unique_ptr<Workspace> &space = run.spaces[static_cast<size_t>(worker)];
    if (space == nullptr) space = std::make_unique<Workspace>();
    const int64_t end = std::min(st.pixels, (chunk + 1) * run.per_chunk);
    for (int64_t p = chunk * run.per_chunk; p < end; ++p) {
      run_series(st.n, st.values + p * st.n,
                 st.weights != nullptr ? st.weights + p * st.n : nullptr, st.days, *run.o,
                 *run.layout, *space, run.out + p * stride);
    }
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
  return ARDOLIN_BATCH_OK;
}

}  // namespace

int run_stack(const Stack &stack, const ardolin_season_options &o, const Layout &layout,
              double *out, int threads) {
  const int workers = ardolin_batch_workers(threads);
  Run run{&stack, &o, &layout, out, 1, {}};
  run.per_chunk =
      std::clamp<int64_t>(stack.pixels / (kChunksPerWorker * workers), 1, kMostSeriesPerChunk);
  run.spaces.resize(static_cast<size_t>(workers));
  const int64_t chunks = (stack.pixels + run.per_chunk - 1) / run.per_chunk;
  return ardolin_batch_parallel(chunks, threads, run_chunk, &run);
}

}  // namespace ardolin::season
