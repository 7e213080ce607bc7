// The season layer's rows in the batch layer's table of operations: its
// models, its ways of cutting seasons, the parameters of every run (with
// their limits, checked from the table), the fields of its results, its
// statuses and the layouts of what hosts pass. Added once, when the library
// is loaded (and before any check that reads them), through the table's C
// interface: the batch layer knows nothing of seasons.
#include "season_operations.hpp"

#include <ardolin/batch.h>
#include <ardolin/operations.h>
#include <ardolin/season.h>

#include <cmath>
#include <cstddef>
#include <iterator>

namespace ardolin::season {

namespace {

// Turns constant lists and the season layer's own enums into table rows, so that one entry of
// kRunParameters carries an option's type, limits, error status, place in the struct and host
// names. operations_registered runs five steps (choices, run parameters, fields, statuses,
// layouts) and reduces them to one flag. Each step carries on after a refused row and remembers
// the failure, so the rows after it still go in. The initializer of kAtLoad calls it too;
// whichever call comes first does the work and the others read the stored result.
constexpr double kInf = HUGE_VAL;
using P = ardolin_batch_parameter;

// Byte offset of an option in ardolin_season_options, as an int like the -1 that fills the extra
// field's place in the parameter rows.
#define ARDOLIN_FIELD(m) static_cast<int>(offsetof(ardolin_season_options, m))

bool add_choices() {
  bool ok = true;
  const auto row = [&ok](const char *kind, const char *name, int value, int status,
                         const char *help) {
    // The call stands before "&& ok" because && stops at a false left side: the other way round,
    // one refused row would keep all later ones from being added.
    ok = ardolin_batch_op_add(kind, name, value, status, help) >= 0 && ok;
  };
  // fit_season compares the model only with ARDOLIN_SEASON_ASYMGAUSS and counts parameters as for
  // the double logistic otherwise, so a new model needs more than a row here.
  const int model = ARDOLIN_SEASON_BAD_MODEL;
  row("model", "asymgauss", ARDOLIN_SEASON_ASYMGAUSS, model,
      "Asymmetric Gaussian: base + amplitude x exp(-((t - c) / w)^2 / 2), w left and right");
  row("model", "doublelogistic", ARDOLIN_SEASON_DOUBLELOGISTIC, model,
      "Double logistic: a rising and a falling logistic curve");
  // make_layout and run_series test only for ARDOLIN_SEASONS_DETECT and treat any other value as
  // calendar.
  const int cut = ARDOLIN_SEASON_BAD_SEASONS;
  // The bounds are not fixed to season_start: calendar_windows moves each to the lowest smoothed
  // value within 91 days of it.
  row("seasons", "calendar", ARDOLIN_SEASONS_CALENDAR, cut, "One season a season year");
  row("seasons", "detect", ARDOLIN_SEASONS_DETECT, cut,
      "Seasons between the troughs of a smoothed copy, up to two a year");
  return ok;
}

// Shared by refits and refit_weight, so the status alone does not tell which was wrong; its entry
// in kStatuses names both.
constexpr int kRefits = ARDOLIN_SEASON_BAD_REFITS;
// Shared by smoothing, min_distance and min_amplitude, and its entry in kStatuses lists the same
// three. min_amplitude is relative: at 0.2, a smoothed range of 0.5 makes detected_windows ask for
// a rise of 0.1.
constexpr int kDetection = ARDOLIN_SEASON_BAD_DETECTION;
// Set on the double parameters whose maximum is kInf, where an upper limit of infinity cannot
// itself exclude an infinite value.
constexpr int kFinite = ARDOLIN_PARAM_FINITE;

// The parameters of every run, in the order the run checks them: name,
// type, flags, alternative, default, min, max, status, field, extra field,
// choices, metavar, help, and the command's, Python's and R's names ("" for
// a host that keeps the default).
// clang-format off
constexpr P kRunParameters[] = {
    {"season_start", ARDOLIN_TYPE_INT, 0, 0, 1.0, 1.0, 366.0, ARDOLIN_SEASON_BAD_SEASON_START,
     ARDOLIN_FIELD(season_start), -1, "", "DAY",
     "Day of the year a season year starts (182 in the southern hemisphere)",
     {"--season-start", "season_start", "season_start"}},
    {"threshold", ARDOLIN_TYPE_DOUBLE, ARDOLIN_PARAM_ABOVE_MIN | ARDOLIN_PARAM_BELOW_MAX, 0, 0.2,
     0.0, 1.0, ARDOLIN_SEASON_BAD_THRESHOLD, ARDOLIN_FIELD(threshold), -1, "", "T",
     "sos and eos where the curve crosses base + threshold x amplitude",
     {"--threshold", "threshold", "threshold"}},
    {"min_valid", ARDOLIN_TYPE_INT, 0, 0, -1.0, -1.0, kInf, ARDOLIN_BATCH_BAD_MIN_VALID,
     ARDOLIN_FIELD(min_valid), -1, "", "N",
     "Least valid observations of a season (-1: a third of its periods)",
     {"--min-valid", "min_valid", "min_valid"}},
    {"width_scale", ARDOLIN_TYPE_DOUBLE, kFinite | ARDOLIN_PARAM_ABOVE_MIN, 0, 0.1, 0.0, kInf,
     ARDOLIN_BATCH_BAD_WIDTH_SCALE, ARDOLIN_FIELD(width_scale), -1, "", "S",
     "Width scale of the seeding grid search", {"--width-scale", "width_scale", "width_scale"}},
    {"refits", ARDOLIN_TYPE_INT, 0, 0, 2.0, 0.0, 10.0, kRefits, ARDOLIN_FIELD(refits), -1, "",
     "R", "Upper-envelope refits", {"", "refits", "refits"}},
    {"refit_weight", ARDOLIN_TYPE_DOUBLE, 0, 0, 0.25, 0.0, 1.0, kRefits,
     ARDOLIN_FIELD(refit_weight), -1, "", "W",
     "Weight factor of the observations below the curve in a refit", {"", "", ""}},
    {"smoothing", ARDOLIN_TYPE_DOUBLE, kFinite, 0, 30.0, 0.0, kInf, kDetection,
     ARDOLIN_FIELD(smoothing), -1, "", "DAYS",
     "Half-width in days of the trough-finding smoother", {"", "", ""}},
    {"min_distance", ARDOLIN_TYPE_DOUBLE, kFinite, 0, 90.0, 0.0, kInf, kDetection,
     ARDOLIN_FIELD(min_distance), -1, "", "DAYS", "Least days between two troughs (detect)",
     {"", "", ""}},
    {"min_amplitude", ARDOLIN_TYPE_DOUBLE, kFinite, 0, 0.2, 0.0, kInf, kDetection,
     ARDOLIN_FIELD(min_amplitude), -1, "", "F",
     "Least rise, as a fraction of the series' smoothed range, that counts as a season (detect)",
     {"", "", ""}},
};
// clang-format on

bool add_run_parameters() {
  // The index returned ties the parameters below to this row. A negative one leaves ok false
  // whatever the parameter calls return.
  const int row = ardolin_batch_op_add("season", "season", 0, ARDOLIN_BATCH_BAD_ARGUMENT,
                                       "The parameters of every season run");
  bool ok = row >= 0;
  for (const P &p : kRunParameters) ok = ardolin_batch_op_add_parameter(row, &p) >= 0 && ok;
  return ok;
}

// One row a field of a season's result, value = its index.
bool add_fields() {
  // Matched to the fields by position alone, so a field inserted in the enum needs its text at the
  // same place here. A list too long does not compile, but one too short does and leaves null
  // pointers at its end.
  static const char *const kHelp[ARDOLIN_SEASON_FIELDS] = {
      "The season's year (of its peak)",
      "Start of season, day of the year",
      "End of season, day of the year",
      "Peak of season, day of the year",
      "The curve's value at its peak",
      "The curve's base",
      "The curve's peak minus its base",
      "Length of season in days",
      "Rise per day between the 20 % and 80 % levels",
      "Fall per day between the 80 % and 20 % levels",
      "Area under the curve from sos to eos",
      "Area between the curve and its base from sos to eos",
      "Root mean square error of the refined curve",
      "Valid observations of the season",
      "Why a season has no metrics (0: fitted)",
      "Refined parameter 1",
      "Refined parameter 2",
      "Refined parameter 3",
      "Refined parameter 4",
      "Refined parameter 5",
      "Refined parameter 6",
      "Root mean square error of the seeding grid point's curve"};
  bool ok = true;
  for (int f = 0; f < ARDOLIN_SEASON_FIELDS; ++f) {
    ok = ardolin_batch_op_add("field", ardolin_season_field_name(f), f, ARDOLIN_BATCH_BAD_ARGUMENT,
                              kHelp[f]) >= 0 &&
         ok;
  }
  return ok;
}

// Joins each code to its name, the arguments it concerns (comma-separated, without spaces) and the
// text of ardolin_season_status_text. The ARDOLIN_BATCH_ codes that min_valid and width_scale use
// are not added here.
bool add_statuses() {
  struct Entry {
    int code;
    const char *name, *arguments;
  };
  static const Entry kStatuses[] = {
      {ARDOLIN_SEASON_BAD_DATES, "SEASON_BAD_DATES", "dates"},
      {ARDOLIN_SEASON_BAD_MODEL, "SEASON_BAD_MODEL", "model"},
      {ARDOLIN_SEASON_BAD_SEASONS, "SEASON_BAD_SEASONS", "seasons"},
      {ARDOLIN_SEASON_BAD_SEASON_START, "SEASON_BAD_SEASON_START", "season_start"},
      {ARDOLIN_SEASON_BAD_THRESHOLD, "SEASON_BAD_THRESHOLD", "threshold"},
      {ARDOLIN_SEASON_BAD_REFITS, "SEASON_BAD_REFITS", "refits,refit_weight"},
      {ARDOLIN_SEASON_BAD_DETECTION, "SEASON_BAD_DETECTION",
       "smoothing,min_distance,min_amplitude"},
      {ARDOLIN_SEASON_BAD_WEIGHTS, "SEASON_BAD_WEIGHTS", "weights"},
      {ARDOLIN_SEASON_BAD_SLOTS, "SEASON_BAD_SLOTS", "slots"},
      {ARDOLIN_SEASON_BAD_WEIGHT_COUNT, "SEASON_BAD_WEIGHT_COUNT", "weights"},
      {ARDOLIN_SEASON_BAD_VALUES, "SEASON_BAD_VALUES", "values"}};
  bool ok = true;
  for (const Entry &e : kStatuses) {
    // Success is ARDOLIN_BATCH_OK here, not an index of 0 or more as with the rows above.
    ok = ardolin_batch_add_status(e.code, e.name, e.arguments,
                                  ardolin_season_status_text(e.code)) == ARDOLIN_BATCH_OK &&
         ok;
  }
  return ok;
}

// ardolin_season_options, and the two arrays ardolin_season_run_byref
// takes in their place (in the order season.h gives).
bool add_layouts() {
  bool ok = true;
  const auto add = [&ok](const char *structure, const char *member, std::size_t offset,
                         std::size_t size) {
    ok = ardolin_batch_add_layout(structure, member, static_cast<int>(offset),
                                  static_cast<int>(size)) == ARDOLIN_BATCH_OK &&
         ok;
  };
  const char *s = "ardolin_season_options";
  add(s, "", 0, sizeof(ardolin_season_options));
// The size comes from the group, not from the member: a member whose type changes must move to the
// other group, or its row gives a wrong size.
#define ARDOLIN_MEMBER(m) add(s, #m, offsetof(ardolin_season_options, m), sizeof(int))
  ARDOLIN_MEMBER(model);
  ARDOLIN_MEMBER(seasons);
  ARDOLIN_MEMBER(season_start);
  ARDOLIN_MEMBER(min_valid);
  ARDOLIN_MEMBER(refits);
#undef ARDOLIN_MEMBER
#define ARDOLIN_MEMBER(m) add(s, #m, offsetof(ardolin_season_options, m), sizeof(double))
  ARDOLIN_MEMBER(threshold);
  ARDOLIN_MEMBER(width_scale);
  ARDOLIN_MEMBER(refit_weight);
  ARDOLIN_MEMBER(smoothing);
  ARDOLIN_MEMBER(min_distance);
  ARDOLIN_MEMBER(min_amplitude);
#undef ARDOLIN_MEMBER
  // Position is the layout here: each name's offset is its index times the element size, so
  // min_valid, at index 3, lies at byte 12 with 4-byte ints. A name inserted or moved shifts those
  // after it for every host that fills the arrays by these offsets.
  const char *ints[] = {"model", "seasons", "season_start", "min_valid", "refits"};
  const char *doubles[] = {"threshold", "width_scale",  "refit_weight",
                           "smoothing", "min_distance", "min_amplitude"};
  for (std::size_t i = 0; i < std::size(ints); ++i) {
    add("ardolin_season_run_byref ints", ints[i], i * sizeof(int), sizeof(int));
  }
  for (std::size_t i = 0; i < std::size(doubles); ++i) {
    add("ardolin_season_run_byref doubles", doubles[i], i * sizeof(double), sizeof(double));
  }
  return ok;
}

#undef ARDOLIN_FIELD

// Hosts that only load the library find the rows there.
[[maybe_unused]] const bool kAtLoad = operations_registered();

}  // namespace

bool operations_registered() {
  // A function-local static is initialized once even when threads call together, so the rows are
  // not added twice.
  static const bool registered = [] {
    try {
      const bool choices = add_choices();
      const bool run = add_run_parameters();
      const bool fields = add_fields();
      const bool statuses = add_statuses();
      // add_layouts comes first in the chain so that it runs even when an earlier step failed; the
      // other results are already computed.
      return add_layouts() && choices && run && fields && statuses;
    } catch (...) {
      // An exception leaving the initializer of kAtLoad would end the program, and one leaving
      // this lambda would make the next call add the rows again. Caught, it becomes a lasting
      // false, and the steps after the one that threw are skipped.
      return false;
    }
  }();
  return registered;
}

}  // namespace ardolin::season
