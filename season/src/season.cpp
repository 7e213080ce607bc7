// The season layer's C interface: checks, the per-series walk, threads.
#include <ardolin/ardolin.h>
#include <ardolin/batch.h>
#include <ardolin/operations.h>
#include <ardolin/season.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "calendar.hpp"
#include "fit.hpp"
#include "metrics.hpp"
#include "season_operations.hpp"
#include "windows.hpp"

namespace {

using namespace ardolin::season;

const char *const kFieldNames[ARDOLIN_SEASON_FIELDS] = {
    "year",      "sos",     "eos",     "pos",       "peak",     "base",
    "amplitude", "los",     "rate_up", "rate_down", "integral", "integral_above_base",
    "rmse",      "n_valid", "status",  "p1",        "p2",       "p3",
    "p4",        "p5",      "p6",      "grid_rmse"};

// The model and the cut by the table's rows, every other option against
// the limits the table gives it (season_operations.cpp), in that order.
int check_options(const ardolin_season_options *o) {
  if (o == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  if (!operations_registered()) return ARDOLIN_BATCH_NO_MEMORY;
  if (ardolin_batch_op_find_value("model", o->model) < 0) return ARDOLIN_SEASON_BAD_MODEL;
  if (ardolin_batch_op_find_value("seasons", o->seasons) < 0) return ARDOLIN_SEASON_BAD_SEASONS;
  return ardolin_batch_op_check_values(ardolin_batch_op_find("season", "season"), o, 0);
}

int check_days(int n, const double *days) {
  if (n < 1 || days == nullptr) return ARDOLIN_BATCH_BAD_SHAPE;
  for (int i = 0; i < n; ++i) {
    if (!std::isfinite(days[i]) || std::fabs(days[i]) > 1e8 ||
        (i > 0 && !(days[i] > days[i - 1]))) {
      return ARDOLIN_SEASON_BAD_DATES;
    }
  }
  return ARDOLIN_BATCH_OK;
}

// Scratch of one thread, reused from series to series.
struct Scratch {
  std::vector<double> values, weights, smoothed, t, y, w, solver, window_values;
};

// One season: its valid observations, the seed, the refined fit, the metrics.
void fit_season(const SeasonWindow &sw, const double *days, const ardolin_season_options &o,
                Scratch &s, double *out) {
  const int m = sw.last - sw.first + 1;
  const double origin = days[sw.first];
  int count = 0;
  s.window_values.resize(static_cast<size_t>(m));
  s.t.resize(static_cast<size_t>(m));
  s.y.resize(static_cast<size_t>(m));
  s.w.resize(static_cast<size_t>(m));
  std::vector<double> rel(static_cast<size_t>(m));
  for (int i = 0; i < m; ++i) {
    const int at = sw.first + i;
    rel[i] = days[at] - origin;
    const bool valid = std::isfinite(s.values[at]) && s.weights[at] > 0.0;
    s.window_values[i] = valid ? s.values[at] : NAN;
    if (valid) {
      s.t[count] = rel[i];
      s.y[count] = s.values[at];
      s.w[count] = s.weights[at];
      ++count;
    }
  }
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
  Window window{0.0, rel[m - 1], 1.0};
  Seed seed;
  if (!seed_from_grid(m, s.window_values.data(), rel.data(), 0.0, rel[m - 1], o.width_scale,
                      &seed)) {
    out[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_FLAT;
    return;
  }
  // Three times the observed range: room for two overlapping logistics
  // whose difference peaks well below their amplitude.
  window.amplitude_max = 3.0 * seed.range;
  const Observations obs{s.t.data(), s.y.data(), s.w.data(), count};
  s.solver.resize(static_cast<size_t>(count));
  const Refined fit = refine(o.model, window, obs, seed, o.refits, o.refit_weight, s.solver.data());
  if (!fit.converged) {
    out[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_NOT_CONVERGED;
    return;
  }
  double metrics[ARDOLIN_SEASON_FIELDS];
  std::copy(out, out + ARDOLIN_SEASON_FIELDS, metrics);
  const int status = read_metrics(o.model, window, origin, fit.p.data(), o.threshold, metrics);
  out[ARDOLIN_SEASON_STATUS] = status;
  if (status != ARDOLIN_SEASON_FITTED) return;
  double sum = 0.0;
  for (int j = 0; j < count; ++j) {
    const double d = s.y[j] - curve_value(o.model, window, fit.p.data(), s.t[j]);
    sum += d * d;
  }
  metrics[ARDOLIN_SEASON_RMSE] = std::sqrt(sum / count);
  metrics[ARDOLIN_SEASON_GRID_RMSE] = seed.grid_rmse;
  metrics[ARDOLIN_SEASON_STATUS] = ARDOLIN_SEASON_FITTED;
  std::copy(metrics, metrics + ARDOLIN_SEASON_FIELDS, out);
}

void run_series(int n, const double *values, const double *weights, const double *days,
                const ardolin_season_options &o, const Layout &layout, Scratch &s, double *out) {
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
  const std::vector<SeasonWindow> windows =
      o.seasons == ARDOLIN_SEASONS_DETECT ? detected_windows(n, days, s.smoothed.data(), layout, o)
                                          : calendar_windows(n, days, s.smoothed.data(), layout);
  for (const SeasonWindow &w : windows) {
    fit_season(w, days, o, s, out + static_cast<size_t>(w.slot) * ARDOLIN_SEASON_FIELDS);
  }
}

int days_of(int64_t count, const int *dates, int kind, int start_year, double *days) {
  if (count < 0 || (count > 0 && (dates == nullptr || days == nullptr))) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  if (kind != ARDOLIN_DATES_YYMMDD && kind != ARDOLIN_DATES_YYYYMMDD &&
      kind != ARDOLIN_DATES_DAYS) {
    return ARDOLIN_SEASON_BAD_DATES;
  }
  std::vector<double> out(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const int date = dates[i];
    if (kind == ARDOLIN_DATES_DAYS) {
      if (date < -1000000 || date > 1000000) return ARDOLIN_SEASON_BAD_DATES;
      out[i] = static_cast<double>(year_start(start_year) + date - 1);
    } else {
      const int month = (date / 100) % 100;
      const int day = date % 100;
      long year = date / 10000;
      if (kind == ARDOLIN_DATES_YYMMDD) {
        if (date < 0 || date > 991231) return ARDOLIN_SEASON_BAD_DATES;
        year = getFullYear(static_cast<int>(year));
      } else if (date < 101 || date > 99991231) {
        return ARDOLIN_SEASON_BAD_DATES;
      }
      if (month < 1 || month > 12 || day < 1) return ARDOLIN_SEASON_BAD_DATES;
      const long next =
          month == 12 ? days_from_civil(year + 1, 1, 1) : days_from_civil(year, month + 1, 1);
      if (days_from_civil(year, month, day) >= next) return ARDOLIN_SEASON_BAD_DATES;
      if (kind == ARDOLIN_DATES_YYMMDD) {
        // The library's own day of the year of the packed date.
        int doy = 0;
        date2doy(&date, &doy);
        out[i] = static_cast<double>(year_start(year) + doy - 1);
      } else {
        out[i] = static_cast<double>(days_from_civil(year, month, day));
      }
    }
    if (i > 0 && !(out[i] > out[i - 1])) return ARDOLIN_SEASON_BAD_DATES;
  }
  std::copy(out.begin(), out.end(), days);
  return ARDOLIN_BATCH_OK;
}

}  // namespace

extern "C" {

const char *ardolin_season_status_text(int status) {
  switch (status) {
    case ARDOLIN_SEASON_BAD_DATES:
      return "dates: must be valid dates of the kind given, strictly increasing";
    case ARDOLIN_SEASON_BAD_MODEL:
      return "model: must be asymgauss or doublelogistic";
    case ARDOLIN_SEASON_BAD_SEASONS:
      return "seasons: must be calendar or detect";
    case ARDOLIN_SEASON_BAD_SEASON_START:
      return "season_start: must be a day of the year from 1 to 366";
    case ARDOLIN_SEASON_BAD_THRESHOLD:
      return "threshold: must be strictly between 0 and 1";
    case ARDOLIN_SEASON_BAD_REFITS:
      return "refits: must be 0 to 10, with a refit weight from 0 to 1";
    case ARDOLIN_SEASON_BAD_DETECTION:
      return "smoothing, min_distance, min_amplitude: must be finite and >= 0";
    case ARDOLIN_SEASON_BAD_WEIGHTS:
      return "weights: must be from 0 to 1 (NaN counts as 0)";
    case ARDOLIN_SEASON_BAD_SLOTS:
      return "slots: must be the count that the season layout gives for these dates";
    case ARDOLIN_BATCH_BAD_MIN_VALID:
      return "min_valid: must be a whole number >= 0, or -1 for a third of the season's periods";
    default:
      return ardolin_batch_status_text(status);
  }
}

void ardolin_season_defaults(ardolin_season_options *o) {
  if (o == nullptr) return;
  // The model and the cut of value 0 (asymgauss, calendar), every other
  // option at the default the table gives it.
  *o = ardolin_season_options{};
  if (!operations_registered()) return;
  const int row = ardolin_batch_op_find("season", "season");
  for (int i = 0; i < ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS); ++i) {
    ardolin_batch_op_store(row, i, ardolin_batch_op_parameter(row, i)->default_value, o);
  }
}

const char *ardolin_season_field_name(int field) {
  return field >= 0 && field < ARDOLIN_SEASON_FIELDS ? kFieldNames[field] : nullptr;
}

int ardolin_season_days(int64_t count, const int *dates, int kind, int start_year, double *days) {
  try {
    return days_of(count, dates, kind, start_year, days);
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

int ardolin_season_layout(int n, const double *days, const ardolin_season_options *o, int *slots,
                          int *year, int *index) {
  if (int st = check_days(n, days); st != ARDOLIN_BATCH_OK) return st;
  if (int st = check_options(o); st != ARDOLIN_BATCH_OK) return st;
  if (slots == nullptr) return ARDOLIN_BATCH_BAD_SHAPE;
  try {
    const Layout layout = make_layout(n, days, *o);
    *slots = layout.slots();
    for (int k = 0; k < layout.slots(); ++k) {
      if (year != nullptr) year[k] = layout.year[k];
      if (index != nullptr) index[k] = layout.index[k];
    }
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
  return ARDOLIN_BATCH_OK;
}

int ardolin_season_run(int64_t pixels, int n, const double *values, const double *weights,
                       const double *days, const ardolin_season_options *o, int slots, double *out,
                       int threads) {
  if (pixels < 0 || (pixels > 0 && (values == nullptr || out == nullptr))) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  if (int st = check_days(n, days); st != ARDOLIN_BATCH_OK) return st;
  if (int st = check_options(o); st != ARDOLIN_BATCH_OK) return st;
  if (weights != nullptr) {
    for (int64_t i = 0; i < pixels * n; ++i) {
      if (weights[i] < 0.0 || weights[i] > 1.0) return ARDOLIN_SEASON_BAD_WEIGHTS;
    }
  }
  try {
    const Layout layout = make_layout(n, days, *o);
    if (slots != layout.slots()) return ARDOLIN_SEASON_BAD_SLOTS;
    const int64_t stride = static_cast<int64_t>(slots) * ARDOLIN_SEASON_FIELDS;
    // Series are handed out one small chunk at a time as threads free up;
    // each series is computed from its own data alone, so the partition
    // never changes a bit of the results.
    constexpr int64_t kChunk = 16;
    const int64_t chunks = (pixels + kChunk - 1) / kChunk;
    int count = threads > 0 ? threads : ardolin_batch_default_threads();
    count = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(count, chunks)));
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&]() {
      try {
        Scratch scratch;
        for (int64_t c = next++; c < chunks; c = next++) {
          for (int64_t p = c * kChunk; p < std::min(pixels, (c + 1) * kChunk); ++p) {
            run_series(n, values + p * n, weights != nullptr ? weights + p * n : nullptr, days, *o,
                       layout, scratch, out + p * stride);
          }
        }
      } catch (const std::bad_alloc &) {
        failed = true;
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < count; ++t) {
      try {
        pool.emplace_back(work);
      } catch (const std::system_error &) {
        break;  // fewer threads; the chunks are shared out among the rest
      }
    }
    work();
    for (std::thread &t : pool) t.join();
    if (failed) return ARDOLIN_BATCH_NO_MEMORY;
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
  return ARDOLIN_BATCH_OK;
}

void ardolin_season_status_text_byref(const int *status, char **text, const int *capacity) {
  if (*capacity <= 0) return;
  const char *t = ardolin_season_status_text(*status);
  const size_t room = static_cast<size_t>(*capacity) - 1;
  const size_t len = std::min(std::strlen(t), room);
  std::memcpy(*text, t, len);
  (*text)[len] = '\0';
}

void ardolin_season_days_byref(const int *count, const int *dates, const int *kind,
                               const int *start_year, double *days, int *status) {
  *status = ardolin_season_days(*count, dates, *kind, *start_year, days);
}

void ardolin_season_layout_byref(const int *n, const double *days, const int *model,
                                 const int *seasons, const int *season_start, int *slots, int *year,
                                 int *index, int *status) {
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  o.model = *model;
  o.seasons = *seasons;
  o.season_start = *season_start;
  int count = 0;
  *status = ardolin_season_layout(*n, days, &o, &count, nullptr, nullptr);
  if (*status == ARDOLIN_BATCH_OK && count <= *slots) {
    *status = ardolin_season_layout(*n, days, &o, &count, year, index);
  }
  *slots = count;
}

void ardolin_season_run_byref(const int *pixels, const int *n, const double *values,
                              const int *has_weights, const double *weights, const double *days,
                              const int *ints, const double *doubles, const int *slots, double *out,
                              const int *threads, int *status) {
  ardolin_season_options o;
  o.model = ints[0];
  o.seasons = ints[1];
  o.season_start = ints[2];
  o.min_valid = ints[3];
  o.refits = ints[4];
  o.threshold = doubles[0];
  o.width_scale = doubles[1];
  o.refit_weight = doubles[2];
  o.smoothing = doubles[3];
  o.min_distance = doubles[4];
  o.min_amplitude = doubles[5];
  *status = ardolin_season_run(*pixels, *n, values, *has_weights != 0 ? weights : nullptr, days, &o,
                               *slots, out, *threads);
}

}  // extern "C"
