// The season layer's C interface: its checks, then the run of its series
// (series.cpp).
#include <ardolin/ardolin.h>
#include <ardolin/batch.h>
#include <ardolin/operations.h>
#include <ardolin/season.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "season_operations.hpp"
#include "series.hpp"
#include "windows.hpp"

namespace {

using namespace ardolin::season;

// Indexed by field number, so the order must follow ardolin_season_field, by which read_metrics
// also writes its results; a swapped entry would mislabel a column without any compile error.
const char *const kFieldNames[ARDOLIN_SEASON_FIELDS] = {
    "year",      "sos",     "eos",     "pos",       "peak",     "base",
    "amplitude", "los",     "rate_up", "rate_down", "integral", "integral_above_base",
    "rmse",      "n_valid", "status",  "p1",        "p2",       "p3",
    "p4",        "p5",      "p6",      "grid_rmse"};

// The model and the cut by the table's rows, every other option against
// the limits the table gives it (season_operations.cpp), in that order.
int check_options(const ardolin_season_options *o) {
  if (o == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  // The lookups below read the operations table, so it has to be registered first; a failure to do
  // so is reported as lack of memory.
  if (!operations_registered()) return ARDOLIN_BATCH_NO_MEMORY;
  if (ardolin_batch_op_find_value("model", o->model) < 0) return ARDOLIN_SEASON_BAD_MODEL;
  if (ardolin_batch_op_find_value("seasons", o->seasons) < 0) return ARDOLIN_SEASON_BAD_SEASONS;
  return ardolin_batch_op_check_values(ardolin_batch_op_find("season", "season"), o, 0);
}

// Besides the dates, this guarantees n >= 1, which ardolin_season_run relies on when it divides by
// n.
int check_days(int n, const double *days) {
  if (n < 1 || days == nullptr) return ARDOLIN_BATCH_BAD_SHAPE;
  for (int i = 0; i < n; ++i) {
    // The first day has no predecessor to compare with. Equal neighbours fail too: 10, 20, 20 is
    // refused at the third day.
    if (!std::isfinite(days[i]) || std::fabs(days[i]) > 1e8 ||
        (i > 0 && !(days[i] > days[i - 1]))) {
      return ARDOLIN_SEASON_BAD_DATES;
    }
  }
  return ARDOLIN_BATCH_OK;
}

// Every finite value within the fit's limit (NaN and infinities count as
// missing).
int check_values(int64_t count, const double *values) {
  for (int64_t i = 0; i < count; ++i) {
    // The finiteness test comes first because an infinity would otherwise exceed the limit and be
    // refused instead of counting as missing.
    if (std::isfinite(values[i]) && std::fabs(values[i]) > ARDOLIN_SEASON_VALUE_LIMIT) {
      return ARDOLIN_SEASON_BAD_VALUES;
    }
  }
  return ARDOLIN_BATCH_OK;
}

// As many weights as values (none at all when weights is null), each in
// [0, 1] or NaN.
int check_weights(int64_t count, const double *weights, int64_t weight_count) {
  // The count is compared before any weight is read, so an array of the wrong stated length is
  // never walked. Null weights must come with a count of 0.
  if (weight_count != (weights == nullptr ? 0 : count)) return ARDOLIN_SEASON_BAD_WEIGHT_COUNT;
  if (weights == nullptr) return ARDOLIN_BATCH_OK;
  for (int64_t i = 0; i < count; ++i) {
    // NaN makes both comparisons false and so passes, as the rule above allows.
    if (weights[i] < 0.0 || weights[i] > 1.0) return ARDOLIN_SEASON_BAD_WEIGHTS;
  }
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
    case ARDOLIN_SEASON_BAD_WEIGHT_COUNT:
      return "weights: must hold one weight per value (series x periods), or be none";
    case ARDOLIN_SEASON_BAD_VALUES:
      return "values: must lie from -1e100 to 1e100 (NaN and infinities are missing), beyond "
             "which the fit's squares overflow";
    case ARDOLIN_BATCH_BAD_MIN_VALID:
      return "min_valid: must be a whole number >= 0, or -1 for a third of the season's periods";
    default:
      // Statuses shared with the batch layer have no case here and take their text from that
      // layer.
      return ardolin_batch_status_text(status);
  }
}

void ardolin_season_defaults(ardolin_season_options *o) {
  if (o == nullptr) return;
  // The model and the cut of value 0 (asymgauss, calendar), every other
  // option at the default the table gives it.
  *o = ardolin_season_options{};
  // Without the table the options stay at zero, which is not the same as the defaults.
  if (!operations_registered()) return;
  const int row = ardolin_batch_op_find("season", "season");
  // Each default is stored through the table's own row, so the values set here and the limits used
  // by check_options come from the same place.
  for (int i = 0; i < ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS); ++i) {
    ardolin_batch_op_store(row, i, ardolin_batch_op_parameter(row, i)->default_value, o);
  }
}

const char *ardolin_season_field_name(int field) {
  return field >= 0 && field < ARDOLIN_SEASON_FIELDS ? kFieldNames[field] : nullptr;
}

// Passing null for year and index asks for the slot count alone, which lets a caller size both
// arrays before a second call. Dates are checked before options, so with both at fault the date
// status is returned.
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
                       int64_t weight_count, const double *days, const ardolin_season_options *o,
                       int slots, double *out, int threads) {
  // A run of 0 pixels may pass null arrays, but its days, options, weight count and slots are
  // still checked.
  if (pixels < 0 || (pixels > 0 && (values == nullptr || out == nullptr))) {
    return ARDOLIN_BATCH_BAD_SHAPE;
  }
  if (int st = check_days(n, days); st != ARDOLIN_BATCH_OK) return st;
  // pixels x n values, a count that must fit an int64_t to be walked.
  if (pixels > INT64_MAX / n) return ARDOLIN_BATCH_BAD_SHAPE;
  // Cannot overflow after the division test above: with n = 2, pixels may be at most half of
  // INT64_MAX.
  const int64_t count = pixels * n;
  if (int st = check_options(o); st != ARDOLIN_BATCH_OK) return st;
  if (int st = check_weights(count, weights, weight_count); st != ARDOLIN_BATCH_OK) return st;
  if (int st = check_values(count, values); st != ARDOLIN_BATCH_OK) return st;
  try {
    const Layout layout = make_layout(n, days, *o);
    // The layout is worked out again from the dates and options, and a caller whose slot count
    // differs is refused before the output buffer is handed on.
    if (slots != layout.slots()) return ARDOLIN_SEASON_BAD_SLOTS;
    return run_stack(Stack{pixels, n, values, weights, days}, *o, layout, out, threads);
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

void ardolin_season_status_text_byref(const int *status, char **text, const int *capacity) {
  // Capacity 0 has no room even for the closing NUL, and a negative one would turn into a huge
  // size_t below.
  if (*capacity <= 0) return;
  const char *t = ardolin_season_status_text(*status);
  const size_t room = static_cast<size_t>(*capacity) - 1;
  // With capacity 10, room is 9: a longer text such as the one for a bad model is cut to "model:
  // mu" and the NUL goes into the tenth byte.
  const size_t len = std::min(std::strlen(t), room);
  std::memcpy(*text, t, len);
  (*text)[len] = '\0';
}

void ardolin_season_layout_byref(const int *n, const double *days, const int *model,
                                 const int *seasons, const int *season_start, int *slots, int *year,
                                 int *index, int *status) {
  ardolin_season_options o;
  // Only three options come from the caller, yet the layout call checks all of them, so the rest
  // must hold valid defaults.
  ardolin_season_defaults(&o);
  o.model = *model;
  o.seasons = *seasons;
  o.season_start = *season_start;
  // On entry slots is the capacity of year and index; on return it is the count needed, or 0 when
  // a check fails.
  int count = 0;
  *status = ardolin_season_layout(*n, days, &o, &count, nullptr, nullptr);
  // The first call only counts, and the arrays are filled by a second one if they are large
  // enough. If they are not, the status stays OK and nothing is written to them, so the caller
  // must compare the returned count with its capacity.
  if (*status == ARDOLIN_BATCH_OK && count <= *slots) {
    *status = ardolin_season_layout(*n, days, &o, &count, year, index);
  }
  *slots = count;
}

// The options arrive as five ints and six doubles whose positions are part of the interface, so
// reordering them here breaks callers without an error. No defaults are filled in. A weight_count
// of 0 replaces the weights pointer by null, so a caller that cannot pass null may give any array.
void ardolin_season_run_byref(const int *pixels, const int *n, const double *values,
                              const double *weights, const int *weight_count, const double *days,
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
  *status = ardolin_season_run(*pixels, *n, values, *weight_count != 0 ? weights : nullptr,
                               *weight_count, days, &o, *slots, out, *threads);
}

}  // extern "C"
