// The batch layer's own rows: the pipeline's steps, the filters and the
// fits with their parameters, the statuses with their texts, and the
// layout of ardolin_batch_pipeline. Every host builds its options, checks
// and messages from these.
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "ardolin/batch.h"
#include "dates.hpp"
#include "registry.hpp"

namespace ardolin::batch::table {

namespace {

// Used as a bound it means no limit on that side; the table's text writes it as inf or -inf.
constexpr double kInf = HUGE_VAL;

// One row of the status table below. The members are plain pointers to literals, which lets the
// whole table be constexpr. The arguments are parameter names joined by commas without spaces, as
// in "window,order", and are empty when no particular parameter is at fault.
struct StatusEntry {
  int code;
  const char *name;
  const char *arguments;
  const char *text;
};

// Each status, the parameters it refuses and its text: the argument at
// fault and what it accepts.
constexpr StatusEntry kStatuses[] = {
    {ARDOLIN_BATCH_OK, "OK", "", "ok"},
    {ARDOLIN_BATCH_BAD_SHAPE, "BAD_SHAPE", "series",
     "pixels, n, in, out: pixels must be >= 0 and n >= 1, the arrays not null, "
     "and out either the input itself or apart from it"},
    {ARDOLIN_BATCH_BAD_ARGUMENT, "BAD_ARGUMENT", "",
     "arguments: a null parameter block or another argument that no call accepts"},
    {ARDOLIN_BATCH_BAD_WINDOW, "BAD_WINDOW", "window", "window: must be a whole number >= 1"},
    {ARDOLIN_BATCH_BAD_COEFFICIENTS, "BAD_COEFFICIENTS", "coefficients",
     "coefficients: must be an odd count from 1 to 2n - 1 (n values a series), every value finite"},
    {ARDOLIN_BATCH_BAD_WIDTH_SCALE, "BAD_WIDTH_SCALE", "width_scale",
     "width_scale: must be finite and > 0"},
    {ARDOLIN_BATCH_BAD_OFFSET, "BAD_OFFSET", "offset", "offset: must be finite"},
    {ARDOLIN_BATCH_BAD_AMPLITUDE, "BAD_AMPLITUDE", "amplitude", "amplitude: must be finite"},
    {ARDOLIN_BATCH_BAD_BASELINE, "BAD_BASELINE", "baseline",
     "baseline: must be finite and not 0 (the logistic divides by it)"},
    {ARDOLIN_BATCH_BAD_MIN_VALID, "BAD_MIN_VALID", "min_valid",
     "min_valid: must be a whole number >= 0"},
    {ARDOLIN_BATCH_BAD_GAPS, "BAD_GAPS", "gaps", "gaps: must be 0 (the gap marker -1) or 1 (NaN)"},
    {ARDOLIN_BATCH_BAD_ORDER, "BAD_ORDER", "order",
     "order: must be a whole number from 0 to window - 1"},
    {ARDOLIN_BATCH_IMPRECISE, "IMPRECISE", "window,order",
     "window, order: double precision cannot give these smoothing weights to 1e-9 of the largest; "
     "use a lower order or a smaller window"},
    {ARDOLIN_BATCH_BAD_POSITION, "BAD_POSITION", "at",
     "position: must be a whole number from -(window - 1) / 2 to (window - 1) / 2"},
    {ARDOLIN_BATCH_BAD_SCALE, "BAD_SCALE", "scale",
     "scale, add_offset: scale must be finite and not 0, add_offset finite"},
    {ARDOLIN_BATCH_BAD_FILTER, "BAD_FILTER", "filter",
     "filter: must be none (0), bise (1), runavg (2) or savgol (3)"},
    {ARDOLIN_BATCH_BAD_FIT, "BAD_FIT", "fit",
     "fit: must be none (0), gauss (1), asymgauss (2) or sigmoid (3)"},
    {ARDOLIN_BATCH_BAD_MASK, "BAD_MASK", "mask",
     "mask: must be 0, cloud (1), water (2) or both (3), and a mask needs quality words"},
    {ARDOLIN_BATCH_NO_MEMORY, "NO_MEMORY", "",
     "memory: the scratch memory for the call could not be had"},
    {ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW, "BAD_SMOOTHING_WINDOW", "window",
     "window: the smoothing window must be an odd whole number from 1 to 1001"},
    {ARDOLIN_BATCH_NOT_APPLICABLE, "NOT_APPLICABLE", "",
     "parameters: one given that the operations chosen do not take"},
    {ARDOLIN_BATCH_MISSING, "MISSING", "", "parameters: one the operation needs is not given"},
    {ARDOLIN_BATCH_CONFLICT, "CONFLICT", "",
     "parameters: two ways of giving the same thing, choose one"},
    {ARDOLIN_BATCH_BAD_CHOICE, "BAD_CHOICE", "",
     "choice: not one of the names the parameter takes"},
    {ARDOLIN_BATCH_UNKNOWN, "UNKNOWN", "", "parameters: a name that no operation takes"},
};

using P = ardolin_batch_parameter;
// The alternative of a parameter that belongs to no either-or group. Only savgol's parameters use
// other numbers, 1 and 2, for its two ways of getting weights.
constexpr int kAlways = 0;

// Offsets and sizes are taken from the structure as compiled here, so hosts that fill it by offset
// follow its real padding. Nothing walks the members automatically: one added to
// ardolin_batch_pipeline is not in the table until it gets a line here.
void add_layout(Registry &r) {
#define ARDOLIN_MEMBER(m)                                             \
  r.add_layout("ardolin_batch_pipeline", #m,                          \
               static_cast<int>(offsetof(ardolin_batch_pipeline, m)), \
               static_cast<int>(sizeof(ardolin_batch_pipeline::m)))
  // The empty member name stands for the structure itself. ardolin_batch_layout answers with the
  // size for this entry and with the offset for the named ones, so a host can learn how many bytes
  // to allocate.
  r.add_layout("ardolin_batch_pipeline", "", 0, static_cast<int>(sizeof(ardolin_batch_pipeline)));
  ARDOLIN_MEMBER(scale);
  ARDOLIN_MEMBER(add_offset);
  ARDOLIN_MEMBER(has_nodata);
  ARDOLIN_MEMBER(nodata);
  ARDOLIN_MEMBER(mask);
  ARDOLIN_MEMBER(filter);
  ARDOLIN_MEMBER(window);
  ARDOLIN_MEMBER(coefficients);
  ARDOLIN_MEMBER(count);
  ARDOLIN_MEMBER(fit);
  ARDOLIN_MEMBER(width_scale);
  ARDOLIN_MEMBER(offset);
  ARDOLIN_MEMBER(baseline);
  ARDOLIN_MEMBER(amplitude);
  ARDOLIN_MEMBER(min_valid);
#undef ARDOLIN_MEMBER
}

// A parameter's field is a signed int so that -1 can say it is in no structure; the unsigned
// offset is converted here once for all the blocks below.
constexpr int at(std::size_t offset) { return static_cast<int>(offset); }
// Tying each field to a member by name means that reordering the structure moves the offsets
// along, and renaming a member stops the build instead of leaving a stale number.
#define ARDOLIN_FIELD(m) at(offsetof(ardolin_batch_pipeline, m))

constexpr int kFinite = ARDOLIN_PARAM_FINITE;
constexpr int kRequired = ARDOLIN_PARAM_REQUIRED;

// The parameters, one a block: name, type, flags, alternative, default,
// min, max, status, field, extra field, choices, metavar, help, and the
// command's, Python's and R's names.
// clang-format off
constexpr P kScale{"scale", ARDOLIN_TYPE_DOUBLE, kFinite | ARDOLIN_PARAM_NONZERO, kAlways, 1.0,
    -kInf, kInf, ARDOLIN_BATCH_BAD_SCALE, ARDOLIN_FIELD(scale), -1, "", "S",
    "Stored value times this is the index value", {"--scale", "scale", "scale"}};
// Shares its status with scale, whose text names both. Unlike scale it may be 0, which is its
// default and adds nothing.
constexpr P kAddOffset{"add_offset", ARDOLIN_TYPE_DOUBLE, kFinite, kAlways, 0.0,
    -kInf, kInf, ARDOLIN_BATCH_BAD_SCALE, ARDOLIN_FIELD(add_offset), -1, "", "O",
    "Added after scaling", {"--add-offset", "add_offset", "add_offset"}};
// The command reads nodata from the raster itself.
constexpr P kNodata{"nodata", ARDOLIN_TYPE_DOUBLE, ARDOLIN_PARAM_NO_DEFAULT, kAlways, 0.0,
    -kInf, kInf, ARDOLIN_BATCH_BAD_ARGUMENT, ARDOLIN_FIELD(nodata), ARDOLIN_FIELD(has_nodata),
    "", "V", "The raw value that stands for a missing observation (NaN always does)",
    {"", "nodata", "nodata"}};
// The choices are bits to be combined, not exclusive values: cloud and water together give 1 + 2 =
// 3, the "both" of the status text. The default 0 names no flag. A mask is of use only with
// quality words, which add_steps records as a need.
constexpr P kMask{"mask", ARDOLIN_TYPE_FLAGS, 0, kAlways, 0.0,
    -kInf, kInf, ARDOLIN_BATCH_BAD_MASK, ARDOLIN_FIELD(mask), -1, "cloud=1,water=2", "FLAGS",
    "Flags whose observations become gaps: cloud, water", {"--mask", "mask", "mask"}};
// The words a mask reads: an argument of the run (Python's run(quality=),
// not a keyword of its Pipeline), a file for the command.
constexpr P kQuality{"quality", ARDOLIN_TYPE_SERIES, ARDOLIN_PARAM_NO_DEFAULT, kAlways, 0.0,
    -kInf, kInf, ARDOLIN_BATCH_BAD_MASK, -1, -1, "", "FILE",
    "Quality words, same shape as the input", {"--quality", "", ""}};

// How the series operations write gaps (ardolin_batch_gaps); "na" is R's
// word for NaN.
constexpr P kGaps{"gaps", ARDOLIN_TYPE_CHOICE, 0, kAlways, ARDOLIN_GAPS_NAN,
    -kInf, kInf, ARDOLIN_BATCH_BAD_GAPS, -1, -1, "nan=1,na=1,marker=0", "GAPS",
    "How gaps are written: nan (NaN in is missing, NaN out is a gap) or marker (values as they "
    "are, the core's gap marker -1 out)", {"", "gaps", "gaps"}};

// The window of bise and runavg, stored in the structure. It has no upper bound and may be even,
// unlike savgol's parameter of the same name; the two are kept apart by never being on the same
// row.
constexpr P kWindow{"window", ARDOLIN_TYPE_INT, kRequired, kAlways, 3.0,
    1.0, kInf, ARDOLIN_BATCH_BAD_WINDOW, ARDOLIN_FIELD(window), -1, "", "W",
    "Window length", {"--window", "window", "window"}};
// savgol takes its weights (alternative 1) or a window with an order that
// make them (alternative 2, in no structure: the host computes the weights).
constexpr P kCoefficients{"coefficients", ARDOLIN_TYPE_DOUBLES,
    kRequired | kFinite | ARDOLIN_PARAM_ODD | ARDOLIN_PARAM_SPAN, 1, 0.0,
    1.0, kInf, ARDOLIN_BATCH_BAD_COEFFICIENTS, ARDOLIN_FIELD(coefficients), ARDOLIN_FIELD(count),
    "", "", "Savitzky-Golay coefficients c0,c1,... in the library's slot order",
    {"--coefficients", "coefficients", "coefficients"}};
// Named "window" like the filters' parameter, but with its own limits and status: odd and from 1
// to 1001. The field is -1 because the structure takes finished weights, so ardolin_batch_op_store
// refuses it. Python and R call it window_length, while the command keeps --window for both.
constexpr P kWeightsWindow{"window", ARDOLIN_TYPE_INT, kRequired | ARDOLIN_PARAM_ODD, 2, 0.0,
    1.0, 1001.0, ARDOLIN_BATCH_BAD_SMOOTHING_WINDOW, -1, -1, "", "K",
    "Window length K of the least-squares weights, odd",
    {"--window", "window_length", "window_length"}};
// The real upper limit is window - 1, so a window of 5 allows orders 0 to 4. A row of the table
// holds only fixed bounds, hence the open maximum here; the dependence on the window is stated in
// the status text.
constexpr P kOrder{"order", ARDOLIN_TYPE_INT, kRequired, 2, 0.0,
    0.0, kInf, ARDOLIN_BATCH_BAD_ORDER, -1, -1, "", "P",
    "Polynomial order P of the least-squares weights, below the window",
    {"--order", "polyorder", "polyorder"}};
// Both spellings of centre map to 0, and element, the default, is -1. The bounds are left open
// because the choices limit the value. It is the one parameter of alternative 2 that is not
// required, so a window and an order are enough.
constexpr P kAt{"at", ARDOLIN_TYPE_CHOICE, 0, 2, ARDOLIN_SAVGOL_AT_ELEMENT,
    -kInf, kInf, ARDOLIN_BATCH_BAD_POSITION, -1, -1, "element=-1,centre=0,center=0", "WHERE",
    "Where the polynomial is evaluated: element (the smoothed series is not shifted) or centre "
    "(the window's centre, one period later)", {"--at", "at", "at"}};

// ABOVE_MIN turns the minimum of 0 into an excluded bound: 0 itself is refused, in line with the
// "> 0" of the status text, while a small positive value such as the default 0.1 passes.
constexpr P kWidthScale{"width_scale", ARDOLIN_TYPE_DOUBLE, kFinite | ARDOLIN_PARAM_ABOVE_MIN,
    kAlways, 0.1, 0.0, kInf, ARDOLIN_BATCH_BAD_WIDTH_SCALE, ARDOLIN_FIELD(width_scale), -1, "",
    "S", "Gaussian width scale", {"--width-scale", "width_scale", "width_scale"}};
constexpr P kOffset{"offset", ARDOLIN_TYPE_DOUBLE, kFinite, kAlways, 0.0,
    -kInf, kInf, ARDOLIN_BATCH_BAD_OFFSET, ARDOLIN_FIELD(offset), -1, "", "O",
    "Gaussian offset", {"--offset", "offset", "offset"}};
// The range is open on both sides and the single forbidden value lies inside it, which min and max
// cannot express; the NONZERO flag does it instead.
constexpr P kBaseline{"baseline", ARDOLIN_TYPE_DOUBLE, kRequired | kFinite | ARDOLIN_PARAM_NONZERO,
    kAlways, 1.0, -kInf, kInf, ARDOLIN_BATCH_BAD_BASELINE, ARDOLIN_FIELD(baseline), -1, "", "B",
    "Logistic baseline", {"--baseline", "baseline", "baseline"}};
// Required and finite like the baseline, but without NONZERO, so an amplitude of 0 is accepted.
constexpr P kAmplitude{"amplitude", ARDOLIN_TYPE_DOUBLE, kRequired | kFinite, kAlways, 1.0,
    -kInf, kInf, ARDOLIN_BATCH_BAD_AMPLITUDE, ARDOLIN_FIELD(amplitude), -1, "", "A",
    "Logistic amplitude", {"--amplitude", "amplitude", "amplitude"}};
// Counts values above 0, not merely those present. With the default of 1, a series that has no
// positive value is not fitted and comes out as gaps. The same block serves all three fits, so a
// change here reaches each of them.
constexpr P kMinValid{"min_valid", ARDOLIN_TYPE_INT, 0, kAlways, 1.0,
    0.0, kInf, ARDOLIN_BATCH_BAD_MIN_VALID, ARDOLIN_FIELD(min_valid), -1, "", "N",
    "Fewest valid observations (values > 0) a series needs to be fitted; with fewer its output "
    "is all gaps (nodata)", {"--min-valid", "min_valid", "min_valid"}};
// clang-format on

void add_parameters(Registry &r, int row, std::initializer_list<P> parameters) {
  // The blocks are constants that may go to several rows, as kWindow does to bise and runavg; what
  // differs between rows has to be a block of its own.
  for (const P &p : parameters) r.add_parameter(row, p);
}

void add_steps(Registry &r) {
  // The index that add_row returns is what ties the parameters and needs below to this row, so the
  // row has to be registered first.
  const int row = r.add_row("pipeline", "pipeline", 0, ARDOLIN_BATCH_BAD_ARGUMENT,
                            "The pipeline's own steps: scale and offset, nodata, the quality mask");
  add_parameters(r, row, {kScale, kAddOffset, kNodata, kMask, kQuality});
  // The need is stated in both directions, so a mask without quality words and quality words
  // without a mask both break it. Needs are kept as indices into the row's parameters, which is
  // why these calls follow add_parameters.
  r.add_need(row, "mask", "quality");
  r.add_need(row, "quality", "mask");
}

// Given a kind of its own because gaps belongs to the call of a series operation and not to one
// filter or fit. It has no field in the pipeline structure either.
void add_calls(Registry &r) {
  const int row = r.add_row("call", "series", 0, ARDOLIN_BATCH_BAD_ARGUMENT,
                            "What every series operation's call takes beside its parameters");
  add_parameters(r, row, {kGaps});
}

// Each row's value is the ARDOLIN_FILTER_ constant, which lets a host turn a name into that number
// and back. All the rows share one status, the refusal of an unknown filter. "none" is a row like
// the others, without parameters, so it needs no special case in a lookup.
void add_filters(Registry &r) {
  const int s = ARDOLIN_BATCH_BAD_FILTER;
  r.add_row("filter", "none", ARDOLIN_FILTER_NONE, s, "No filter");
  add_parameters(
      r, r.add_row("filter", "bise", ARDOLIN_FILTER_BISE, s, "Upper-envelope (BISE) filter"),
      {kWindow});
  add_parameters(r,
                 r.add_row("filter", "runavg", ARDOLIN_FILTER_RUNAVG, s,
                           "Running average over valid observations"),
                 {kWindow});
  // Both ways of giving the weights sit side by side on this row: coefficients as alternative 1,
  // and window, order and at as alternative 2. Only coefficients has a field, so weights made from
  // the second way must be passed on through it.
  add_parameters(
      r, r.add_row("filter", "savgol", ARDOLIN_FILTER_SAVGOL, s, "Savitzky-Golay smoothing"),
      {kCoefficients, kWeightsWindow, kOrder, kAt});
}

// Built like the filters, with the fit constants as values. The two Gaussian fits take exactly the
// same parameters; the logistic one swaps width_scale and offset for baseline and amplitude, and
// keeps min_valid.
void add_fits(Registry &r) {
  const int s = ARDOLIN_BATCH_BAD_FIT;
  r.add_row("fit", "none", ARDOLIN_FIT_NONE, s, "No fit");
  add_parameters(r, r.add_row("fit", "gauss", ARDOLIN_FIT_GAUSS, s, "Gaussian fit"),
                 {kWidthScale, kOffset, kMinValid});
  add_parameters(r,
                 r.add_row("fit", "asymgauss", ARDOLIN_FIT_ASYMGAUSS, s, "Asymmetric Gaussian fit"),
                 {kWidthScale, kOffset, kMinValid});
  add_parameters(r, r.add_row("fit", "sigmoid", ARDOLIN_FIT_SIGMOID, s, "Logistic fit"),
                 {kBaseline, kAmplitude, kMinValid});
}

#undef ARDOLIN_FIELD

}  // namespace

// The date reader's statuses, with the texts it gives them.
static void add_date_statuses(Registry &r) {
  // Only codes and names are listed here. The texts come from date_status_text, so the date reader
  // and this table cannot word the same status differently.
  const std::pair<int, const char *> dates[] = {
      {ARDOLIN_BATCH_BAD_DATE, "BAD_DATE"},
      {ARDOLIN_BATCH_MIXED_DATES, "MIXED_DATES"},
      {ARDOLIN_BATCH_DATES_NOT_INCREASING, "DATES_NOT_INCREASING"},
      {ARDOLIN_BATCH_BAD_DATE_KIND, "BAD_DATE_KIND"}};
  for (const auto &[code, name] : dates) {
    // BAD_DATE_KIND is about how the dates are to be read and so points to kind and start_year;
    // the other three point to the dates themselves.
    r.add_status(code, name, code == ARDOLIN_BATCH_BAD_DATE_KIND ? "kind,start_year" : "dates",
                 date_status_text(code));
  }
}

// Fills the registry with everything above. The order of the helpers is the order in which rows
// are registered: the pipeline, the filters, the fits, then the call. A new group of rows needs
// its own call here to be registered.
void add_builtin(Registry &r) {
  for (const StatusEntry &s : kStatuses) r.add_status(s.code, s.name, s.arguments, s.text);
  add_date_statuses(r);
  add_layout(r);
  add_steps(r);
  add_filters(r);
  add_fits(r);
  add_calls(r);
}

}  // namespace ardolin::batch::table
