/*
 * Draws one pixel's series as a PNG or SVG chart, with optional mask, filter, fit and season
 * curves. plot_series runs the steps in order: check the output name, read and mask the pixel,
 * compute the points, find the value range, then draw frame, titles, series and legend.
 * PixelSeries carries what was read and Drawn what is to be shown. The drawing functions share
 * PLplot's global state (colour, character height, line width), so their order matters. The chart
 * goes to a temporary file that is renamed at the end.
 */
#include "plot.hpp"

#include <plplot.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "ardolin/ardolin.h"
#include "ardolin/season.h"
#include "dates.hpp"
#include "files.hpp"
#include "open_stack.hpp"
#include "output_guard.hpp"
#include "run_inputs.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

// Indices into PLplot's colour map 0. draw_frame gives each its RGB value, so a new entry needs a
// plscol0 call there.
enum Colour : PLINT {
  kBackground = 0,
  kText = 1,
  kObservation = 2,
  kFiltered = 3,
  kFitted = 4,
  kMasked = 5,
  kRejected = 6,
  kSeason = 7
};

// Markers, drawn with the same glyph in the plot and in its legend.
constexpr const char *kObservedGlyph = "\u25cf";  // black circle
constexpr const char *kMaskedGlyph = "\u00d7";    // multiplication sign
constexpr const char *kRejectedGlyph = "\u25cb";  // white circle
constexpr const char *kSosGlyph = "\u25b2";       // up-pointing triangle
constexpr const char *kPosGlyph = "\u25c6";       // black diamond
constexpr const char *kEosGlyph = "\u25bc";       // down-pointing triangle

// Infinities are left out as well as NaN, so they cannot stretch the value range.
bool has_value(double v) { return v != ARDOLIN_GAP && std::isfinite(v); }

// Points of a series that carry a value (the gap marker and NaN do not).
void valid_points(const std::vector<double> &x, const std::vector<double> &y,
                  std::vector<PLFLT> &px, std::vector<PLFLT> &py) {
  px.clear();
  py.clear();
  // The loop follows y, so an empty y (no fit was asked for) gives no points; otherwise x must be
  // at least as long.
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (has_value(y[i])) {
      px.push_back(x[i]);
      py.push_back(y[i]);
    }
  }
}

}  // namespace

// Shortens the text of SeriesOperation::describe() for the line under the title: "series
// filter=bise window=3 fit=none, then series filter=none fit=gauss" becomes "bise window=3, then
// gauss".
std::string summarise_parameters(const std::string &text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Word by word: "series" and "filter=none" / "fit=none" say nothing,
    // "filter=bise" and "fit=gauss" say it with the name alone.
    std::size_t end = text.find(' ', i);
    // The last word has no space after it; i then passes the end of the text and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    i = end + 1;
    // The comma is taken off so that it does not spoil the comparisons and the number parsing, and
    // is put back after the word.
    const bool comma = !word.empty() && word.back() == ',';
    if (comma) word.pop_back();
    const std::size_t eq = word.find('=');
    const std::string key = eq == std::string::npos ? word : word.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
    if (word == "series" || ((key == "filter" || key == "fit") && value == "none")) {
      // A dropped word hands its comma to the text before it, so the break between two steps
      // survives "fit=none,".
      if (comma && !out.empty() && out.back() != ',') out += ',';
      continue;
    }
    if (!out.empty()) out += ' ';
    if (key == "filter" || key == "fit") {
      out += value;
    } else if (eq == std::string::npos) {
      out += word;
    } else {
      // A list is shown by its length: "1,2,3" has two commas and becomes "3 values".
      const auto commas = std::count(value.begin(), value.end(), ',');
      char *stop = nullptr;
      const double v = std::strtod(value.c_str(), &stop);
      out += key + "=";
      if (commas > 0) {
        // A value counts as a number only if strtod consumed all of it; 0.200000 is then shortened
        // to 0.2, while other text is kept as it is.
        out += std::to_string(commas + 1) + " values";
      } else if (!value.empty() && *stop == '\0') {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.4g", v);
        out += buffer;
      } else {
        out += value;
      }
    }
    if (comma) out += ',';
  }
  // The limit is 95 bytes with the dots included: 92 kept and 3 added.
  if (out.size() > 95) out = out.substr(0, 92) + "...";
  return out;
}

namespace {

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The time axis in dates: within about a year a tick and a label per month
// (the year beside January, or beside the first month); over several years
// a labelled tick per year (every k-th year on long records) and, up to four
// years, small ticks at the months.
void date_axis(double x0, double x1, double y0, double y1) {
  // Positions are in window units, x in day numbers. x1 must lie above x0, since span is a divisor
  // below.
  const double span = x1 - x0;
  const double tick = 0.025 * (y1 - y0);
  int year = 0;
  int month = 0;
  int dom = 0;
  civil_of_day(static_cast<long>(std::floor(x0)), year, month, dom);
  // A span of 800 days gives 3 years and a label for each. One of 5475 days gives 15, so labels
  // fall on years divisible by 5.
  const int years = static_cast<int>(span / 365.25) + 1;
  const int every = years <= 12 ? 1 : years <= 30 ? 5 : 10;
  bool first = true;
  // Starts at January of the first year and skips the months before x0. The way out is the first
  // month that begins after x1.
  for (int y = year;; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const int first_of_month[1] = {y * 10000 + m * 100 + 1};
      double d = 0.0;
      ardolin_season_days(1, first_of_month, ARDOLIN_DATES_YYYYMMDD, 0, &d);
      if (d > x1) return;
      if (d < x0) continue;
      // plmtex takes its place along the edge as a fraction of the axis, not as a day number.
      const double frac = (d - x0) / span;
      if (span <= 400) {
        pljoin(d, y0, d, y0 + tick);
        plmtex("b", 1.6, frac, 0.5, kMonths[m - 1]);
        // first makes the year appear even when the axis begins in mid-year; on a short axis it
        // sits on a second line, under the month.
        if (m == 1 || first) plmtex("b", 2.8, frac, 0.5, std::to_string(y).c_str());
        first = false;
      } else if (m == 1) {
        // January's tick is twice as high as a month's, and is drawn even where the year gets no
        // label.
        pljoin(d, y0, d, y0 + 2 * tick);
        if (y % every == 0) plmtex("b", 1.6, frac, 0.5, std::to_string(y).c_str());
      } else if (years <= 4) {
        pljoin(d, y0, d, y0 + tick);
      }
    }
  }
}

// x and y hold the curve, one point per day. The three marks are sos, pos and eos in that order,
// which draw_series relies on for the glyphs.
struct SeasonCurve {
  std::vector<PLFLT> x, y;
  PLFLT mark_x[3] = {0, 0, 0};
  PLFLT mark_y[3] = {0, 0, 0};
};

// Evaluates a fitted season at a day of year, which may be fractional. f is one slot of season
// output, and model must be the one it was fitted with, because the same fields mean different
// things in each.
double season_value(int model, const double *f, double doy) {
  const double base = f[ARDOLIN_SEASON_P1];
  const double amp = f[ARDOLIN_SEASON_P2];
  if (model == ARDOLIN_SEASON_ASYMGAUSS) {
    const double c = f[ARDOLIN_SEASON_P3];
    // Each side of the centre has its own width. At the centre x is 0, so both sides meet at base
    // + amp.
    const double x = (doy - c) / (doy <= c ? f[ARDOLIN_SEASON_P4] : f[ARDOLIN_SEASON_P5]);
    return base + amp * std::exp(-0.5 * x * x);
  }
  // A rising logistic centred on P3 minus a second one centred on P5; each term is 0.5 at its own
  // centre.
  return base +
         amp * (1.0 / (1.0 + std::exp(-f[ARDOLIN_SEASON_P4] * (doy - f[ARDOLIN_SEASON_P3]))) -
                1.0 / (1.0 + std::exp(-f[ARDOLIN_SEASON_P6] * (doy - f[ARDOLIN_SEASON_P5]))));
}

// Each fitted season's refined curve from 60 days before sos to 60 after
// eos, and its sos, pos and eos on the curve.
std::vector<SeasonCurve> season_curves(const std::vector<double> &series,
                                       const std::vector<double> &days, const PlotOptions &o) {
  ardolin_season_options opt;
  ardolin_season_defaults(&opt);
  opt.model = o.season_model;
  opt.seasons = o.season_cut;
  opt.season_start = o.season_start;
  opt.threshold = o.season_threshold;
  const int n = static_cast<int>(days.size());
  int slots = 0;
  // The layout call comes first because its slot count sizes the output buffer and is passed on to
  // the run.
  int st = ardolin_season_layout(n, days.data(), &opt, &slots, nullptr, nullptr);
  if (st != 0) throw UserError(std::string("--season: ") + ardolin_season_status_text(st));
  std::vector<double> values(series);
  for (double &v : values) {
    // The season fit gets its gaps as NaN, so the marker is replaced in a copy and the caller's
    // series stays as it was.
    if (!has_value(v)) v = NAN;
  }
  std::vector<double> out(static_cast<std::size_t>(slots) * ARDOLIN_SEASON_FIELDS);
  st = ardolin_season_run(1, n, values.data(), nullptr, 0, days.data(), &opt, slots, out.data(), 1);
  if (st != 0) throw UserError(std::string("--season: ") + ardolin_season_status_text(st));
  std::vector<SeasonCurve> curves;
  for (int k = 0; k < slots; ++k) {
    const double *f = &out[static_cast<std::size_t>(k) * ARDOLIN_SEASON_FIELDS];
    // Slots without a fitted season have no curve to draw.
    if (static_cast<int>(f[ARDOLIN_SEASON_STATUS]) != ARDOLIN_SEASON_FITTED) continue;
    // Packs January 1 as YYYYMMDD: 2020 * 10000 + 101 is 20200101.
    const int jan[1] = {static_cast<int>(f[ARDOLIN_SEASON_YEAR]) * 10000 + 101};
    double jan1 = 0.0;
    ardolin_season_days(1, jan, ARDOLIN_DATES_YYYYMMDD, 0, &jan1);
    SeasonCurve c;
    // Steps by whole days: a sos of 100.4 starts the curve at day 40.
    for (double doy = std::floor(f[ARDOLIN_SEASON_SOS]) - 60; doy <= f[ARDOLIN_SEASON_EOS] + 60;
         doy += 1) {
      // Days of the year count from 1, so day 1 must land on January 1 itself.
      const double x = jan1 + doy - 1;
      // Keeps the curve within the dates of the series, which takes days to be in ascending order.
      if (x < days.front() || x > days.back()) continue;
      c.x.push_back(x);
      c.y.push_back(season_value(opt.model, f, doy));
    }
    const int marks[3] = {ARDOLIN_SEASON_SOS, ARDOLIN_SEASON_POS, ARDOLIN_SEASON_EOS};
    for (int m = 0; m < 3; ++m) {
      // The marks keep their fractional day, so they can sit between two of the curve's daily
      // points.
      c.mark_x[m] = jan1 + f[marks[m]] - 1;
      c.mark_y[m] = season_value(opt.model, f, f[marks[m]]);
    }
    curves.push_back(std::move(c));
  }
  return curves;
}

// The chosen pixel's series, as read and as masked, with its dates.
struct PixelSeries {
  // observed and series have the same length and differ where the mask made gaps; days is empty or
  // has that length too.
  std::string stack_name;
  bool is_csv = false;
  std::string id;  // the CSV row's id; empty without one
  std::vector<double> observed;
  std::vector<double> series;  // masked
  std::vector<double> days;    // empty without --dates
};

// What is drawn: each set of points, each curve, and the values' range.
struct Drawn {
  // The pairs are parallel point lists without gaps: o for the observations left after masking, f
  // filtered, t fitted, m masked, r set aside by the filter. x keeps one position per period, gaps
  // included.
  std::vector<double> x;
  std::vector<PLFLT> ox, oy, fx, fy, tx, ty, mx, my, rx, ry;
  std::vector<SeasonCurve> seasons;
  double lo = 0.0;
  double hi = 1.0;
  double pad = 0.0;
};

// The plotting library's device for the output, checked before anything
// is read: a .png or .svg name, not an existing file unless --overwrite,
// never an input.
const char *plot_device(const PlotOptions &o) {
  // The comparison is exact, so an ending in capitals is refused.
  const std::string ext = fs::path(o.output).extension().string();
  const char *device = ext == ".png" ? "pngcairo" : ext == ".svg" ? "svgcairo" : nullptr;
  if (device == nullptr) throw UserError(o.output + ": the plot must be a .png or .svg file");
  std::error_code ec;
  if (fs::exists(o.output, ec) && !o.overwrite) {
    throw UserError(o.output + ": exists; use --overwrite to replace it");
  }
  // With --overwrite an existing output gets this far. Only the inputs as named are compared here;
  // read_pixel_series checks the files behind them once the stacks are open.
  for (const std::string &in : o.inputs) {
    if (fs::exists(in, ec) && fs::exists(o.output, ec) && fs::equivalent(in, o.output, ec)) {
      throw UserError(o.output + ": is an input; choose another output name");
    }
  }
  return device;
}

PixelSeries read_pixel_series(const PlotOptions &o) {
  PixelSeries p;
  ReadOptions read = o.read;
  read.raw = false;
  const std::unique_ptr<Stack> stack = open_stack(o.inputs, read);
  p.stack_name = stack->name();
  p.is_csv = stack->is_csv();
  p.observed = stack->read_pixel(o.row, o.col);
  // The unmasked copy is kept so that drawn_points can tell what the mask removed.
  p.series = p.observed;
  const int n = stack->periods();
  // A mask and its quality words come together (read_options).
  std::unique_ptr<Stack> quality;
  if (!o.quality.empty() && o.mask.any()) {
    ReadOptions qread;
    qread.raw = true;
    qread.csv = o.read.csv;
    quality = open_stack({o.quality}, qread);
    // The same row and column are read from both stacks, and apply_mask pairs words with values by
    // period, so all three sizes must agree.
    if (quality->rows() != stack->rows() || quality->cols() != stack->cols() ||
        quality->periods() != n) {
      throw UserError(o.quality + ": the quality and the values differ in size");
    }
    apply_mask(o.mask, quality->read_pixel(o.row, o.col), p.series);
  }
  p.id = stack->id_of(o.row);
  if (!o.dates.empty()) {
    p.days = read_day_numbers(o.dates, o.row, p.id);
    // Dates and values are paired by index later on, so a different count would shift or overrun
    // them.
    if (p.days.size() != static_cast<std::size_t>(n)) {
      throw UserError(stack->name() + ": " + std::to_string(n) + " periods but " +
                      std::to_string(p.days.size()) + " dates: the bands do not match the dates");
    }
  } else if (o.season) {
    throw UserError("--season needs --dates");
  }
  // The plot is never a file the inputs or the dates were read from, nor
  // inside a folder they read (output_guard.hpp).
  std::vector<FileIdentity> read_files = input_identities(*stack, quality.get());
  if (const std::string f = dates_file(o.dates); !f.empty()) {
    if (auto id = identify(f)) read_files.push_back(*id);
  }
  refuse_output_over_inputs(o.output, read_files);
  return p;
}

// The series filtered and fitted, the seasons, and what the mask removed
// and the filter set aside (observations it turned into gaps), each as the
// points that carry a value.
Drawn drawn_points(const PixelSeries &p, const SeriesOperation *filter, const SeriesOperation *fit,
                   const PlotOptions &o) {
  const std::vector<double> &series = p.series;
  const int n = static_cast<int>(series.size());
  // Starts as a copy of the series, so without a filter the fit works on the masked values
  // directly.
  std::vector<double> filtered = series;
  if (filter != nullptr) filter->apply(1, n, series.data(), filtered.data(), 1);
  std::vector<double> fitted;
  if (fit != nullptr) {
    fitted.resize(series.size());
    fit->apply(1, n, filtered.data(), fitted.data(), 1);
  }
  Drawn d;
  // Seasons are fitted to the masked series, not to the filtered one.
  if (o.season) d.seasons = season_curves(series, p.days, o);
  d.x.resize(static_cast<std::size_t>(n));
  // Without dates the axis is the period's index, counted from 0.
  for (int i = 0; i < n; ++i) d.x[i] = p.days.empty() ? i : p.days[i];
  std::vector<double> masked(series.size(), ARDOLIN_GAP);
  std::vector<double> rejected(series.size(), ARDOLIN_GAP);
  for (std::size_t i = 0; i < series.size(); ++i) {
    // A point is masked if it had a value as read and has none now, and rejected if it survived
    // the mask but came out of the filter as a gap. No point can be both.
    if (has_value(p.observed[i]) && !has_value(series[i])) masked[i] = p.observed[i];
    if (filter != nullptr && has_value(series[i]) && !has_value(filtered[i]))
      rejected[i] = series[i];
  }
  valid_points(d.x, series, d.ox, d.oy);
  valid_points(d.x, filtered, d.fx, d.fy);
  valid_points(d.x, fitted, d.tx, d.ty);
  valid_points(d.x, masked, d.mx, d.my);
  valid_points(d.x, rejected, d.rx, d.ry);
  return d;
}

// The range of the values drawn, with a margin.
void value_range(Drawn &d, const std::string &stack_name) {
  bool any = false;
  // Masked points are included so that they stay inside the frame. Rejected ones need no entry, as
  // their values are already among the observations.
  std::vector<const std::vector<PLFLT> *> drawn{&d.oy, &d.fy, &d.ty, &d.my};
  for (const SeasonCurve &c : d.seasons) drawn.push_back(&c.y);
  for (const auto *v : drawn) {
    for (const double y : *v) {
      // The first value sets both ends, so the default range of 0 to 1 does not widen the result.
      d.lo = any ? std::min(d.lo, y) : y;
      d.hi = any ? std::max(d.hi, y) : y;
      any = true;
    }
  }
  if (!any) throw UserError(stack_name + ": the chosen series has no value to plot");
  // A flat series would give a window without height: a constant 0.3 is shown from -0.2 to 0.8,
  // before the margin of 8 percent on each side.
  if (d.hi - d.lo < 1e-9) {
    d.lo -= 0.5;
    d.hi += 0.5;
  }
  d.pad = 0.08 * (d.hi - d.lo);
}

// The page, its colours, the frame and the axes.
void draw_frame(const char *device, const std::string &file, const Drawn &d, bool dated) {
  // The device, file name and page size must be set before plinit, which opens the output with
  // them.
  plsdev(device);
  plsfnam(file.c_str());
  plspage(0, 0, 1000, 560, 0, 0);
  plscol0(kBackground, 255, 255, 255);
  plscol0(kText, 0, 0, 0);
  plscol0(kObservation, 120, 120, 120);
  plscol0(kFiltered, 30, 100, 200);
  plscol0(kFitted, 200, 40, 40);
  plscol0(kMasked, 230, 140, 0);
  plscol0(kRejected, 150, 60, 170);
  plscol0(kSeason, 20, 140, 60);
  plinit();
  pladv(0);
  // The viewport ends at 0.72 of the page width, leaving the right side for the legend.
  plvpor(0.09, 0.72, 0.17, 0.88);
  const double x0 = d.x.front();
  // A single period would give a window of no width, so it is made one unit wide.
  const double x1 = d.x.size() > 1 ? d.x.back() : d.x.front() + 1.0;
  plwind(x0, x1, d.lo - d.pad, d.hi + d.pad);
  plcol0(kText);
  if (!dated) {
    plbox("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
  } else {
    // With dates the x axis gets its frame alone; date_axis adds the ticks and labels.
    plbox("bc", 0.0, 0, "bcnstv", 0.0, 0);
    date_axis(x0, x1, d.lo - d.pad, d.hi + d.pad);
  }
}

// The axis labels, the title, and the steps and their parameters under it.
void draw_titles(const PixelSeries &p, const PlotOptions &o, const SeriesOperation *filter,
                 const SeriesOperation *fit) {
  const bool dated = !p.days.empty();
  // A CSV row is named by its id or, without one, by its row number; a raster pixel by row and
  // column.
  const std::string where =
      p.is_csv ? (p.id.empty() ? "row " + std::to_string(o.row) : p.id)
               : "pixel (row " + std::to_string(o.row) + ", column " + std::to_string(o.col) + ")";
  const std::string title =
      o.title.empty() ? fs::path(p.stack_name).filename().string() + ", " + where : o.title;
  pllab("", "index value", "");
  // With dates the label sits lower, to clear the line of years that date_axis may put at 2.8.
  plmtex("b", dated ? 4.2 : 3.2, 0.5, 0.5, dated ? "date" : "period");
  plmtex("t", 2.2, 0.5, 0.5, title.c_str());
  std::string parameters;
  if (filter != nullptr) parameters = filter->describe();
  if (fit != nullptr) {
    if (!parameters.empty()) parameters += ", then ";
    parameters += fit->describe();
  }
  if (o.season) {
    if (!parameters.empty()) parameters += "; ";
    parameters.append("seasons ")
        .append(o.season_model == ARDOLIN_SEASON_ASYMGAUSS ? "asymgauss" : "doublelogistic")
        .append(" threshold=")
        .append(std::to_string(o.season_threshold));
  }
  if (!parameters.empty()) {
    // The character height persists between calls, so it is reset after the smaller line.
    plschr(0.0, 0.7);
    plmtex("t", 1.0, 0.5, 0.5, summarise_parameters(parameters).c_str());
    plschr(0.0, 1.0);
  }
}

// The observations and what was set apart, as markers; the filtered and
// fitted series and the seasons, as lines.
void draw_series(const Drawn &d, bool filtered, bool fitted) {
  plschr(0.0, 0.6);  // marker glyphs are text: a small height
  plcol0(kObservation);
  if (!d.ox.empty())
    plstring(static_cast<PLINT>(d.ox.size()), d.ox.data(), d.oy.data(), kObservedGlyph);
  plcol0(kMasked);
  if (!d.mx.empty())
    plstring(static_cast<PLINT>(d.mx.size()), d.mx.data(), d.my.data(), kMaskedGlyph);
  plcol0(kRejected);
  // The glyph is larger than the observation's, so both remain visible at the same point.
  plschr(0.0, 1.0);  // a ring around the observation it set aside
  if (!d.rx.empty())
    plstring(static_cast<PLINT>(d.rx.size()), d.rx.data(), d.ry.data(), kRejectedGlyph);
  plschr(0.0, 1.0);
  // This width holds for the filtered, fitted and season lines, until draw_legend sets its own.
  plwidth(2.0);
  // The flag is needed because fx holds a copy of the observations even when there is no filter.
  // Gaps were dropped from the points, so the line runs straight across them.
  if (filtered && !d.fx.empty()) {
    plcol0(kFiltered);
    plline(static_cast<PLINT>(d.fx.size()), d.fx.data(), d.fy.data());
  }
  if (fitted && !d.tx.empty()) {
    plcol0(kFitted);
    plline(static_cast<PLINT>(d.tx.size()), d.tx.data(), d.ty.data());
  }
  for (const SeasonCurve &c : d.seasons) {
    plcol0(kSeason);
    if (!c.x.empty()) plline(static_cast<PLINT>(c.x.size()), c.x.data(), c.y.data());
    plschr(0.0, 0.9);
    plstring(1, &c.mark_x[0], &c.mark_y[0], kSosGlyph);
    plstring(1, &c.mark_x[1], &c.mark_y[1], kPosGlyph);
    plstring(1, &c.mark_x[2], &c.mark_y[2], kEosGlyph);
    plschr(0.0, 1.0);
  }
}

// One legend row. The label is owned here, while symbol points to a constant glyph, or to an empty
// string for lines.
struct LegendEntry {
  PLINT opt;
  std::string label;
  PLINT colour;
  const char *symbol;
};

// The legend's entries: what was drawn.
std::vector<LegendEntry> legend_entries(const Drawn &d, const std::string *filter_name,
                                        const std::string *fit_name, bool season) {
  std::vector<LegendEntry> entries{
      {PL_LEGEND_SYMBOL, "observations", kObservation, kObservedGlyph}};
  if (!d.mx.empty()) entries.push_back({PL_LEGEND_SYMBOL, "masked", kMasked, kMaskedGlyph});
  // Points are set aside only when there is a filter, so filter_name is not null here.
  if (!d.rx.empty())
    entries.push_back(
        {PL_LEGEND_SYMBOL, "set aside by " + *filter_name, kRejected, kRejectedGlyph});
  if (filter_name != nullptr) entries.push_back({PL_LEGEND_LINE, *filter_name, kFiltered, ""});
  if (fit_name != nullptr) entries.push_back({PL_LEGEND_LINE, *fit_name, kFitted, ""});
  if (season) {
    entries.push_back({PL_LEGEND_LINE, "season fit", kSeason, ""});
    entries.push_back({PL_LEGEND_SYMBOL, "sos", kSeason, kSosGlyph});
    entries.push_back({PL_LEGEND_SYMBOL, "pos", kSeason, kPosGlyph});
    entries.push_back({PL_LEGEND_SYMBOL, "eos", kSeason, kEosGlyph});
  }
  return entries;
}

// The legend, right of the plot.
void draw_legend(const std::vector<LegendEntry> &entries) {
  const auto count = static_cast<PLINT>(entries.size());
  std::vector<PLINT> opts, colors;
  // These pointers refer to strings inside entries, which must stay alive and unchanged until
  // pllegend returns.
  std::vector<const char *> texts, symbols;
  for (const LegendEntry &e : entries) {
    opts.push_back(e.opt);
    colors.push_back(e.colour);
    texts.push_back(e.label.c_str());
    symbols.push_back(e.symbol);
  }
  // pllegend reads its per-entry arrays by index, so each must have count elements, even where an
  // entry is only a line or only a symbol.
  std::vector<PLINT> styles(entries.size(), 1);
  std::vector<PLFLT> widths(entries.size(), 2.0);
  std::vector<PLFLT> scales(entries.size(), 1.0);
  std::vector<PLINT> numbers(entries.size(), 1);
  std::vector<PLINT> text_colors(entries.size(), kText);
  PLFLT legend_w = 0.0;
  PLFLT legend_h = 0.0;
  plwidth(1.0);
  plschr(0.0, 0.7);
  pllegend(&legend_w, &legend_h, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
           PL_POSITION_RIGHT | PL_POSITION_OUTSIDE | PL_POSITION_VIEWPORT, 0.02, 0.0, 0.06, 0, 1, 1,
           0, 0, count, opts.data(), 1.0, 1.0, 2.0, 0.0, text_colors.data(), texts.data(), nullptr,
           nullptr, nullptr, nullptr, colors.data(), styles.data(), widths.data(), colors.data(),
           scales.data(), numbers.data(), symbols.data());
}

}  // namespace

// filter and fit may each be null, and that step is then left out of the computation, the titles
// and the legend.
void plot_series(const SeriesOperation *filter, const std::string &filter_name,
                 const SeriesOperation *fit, const std::string &fit_name, const PlotOptions &o) {
  const char *device = plot_device(o);
  const PixelSeries p = read_pixel_series(o);
  const int n = static_cast<int>(p.series.size());
  // The settings are checked against the series length before anything is computed, so an
  // unsuitable one is refused before a file is created.
  if (filter != nullptr) filter->check(n);
  if (fit != nullptr) fit->check(n);
  Drawn d = drawn_points(p, filter, fit, o);
  value_range(d, p.stack_name);

  // For out.png and process 42 this is out.png.tmp-42.png: in the output's own folder, with the
  // ending kept and a name that differs between running processes.
  const std::string tmp =
      o.output + ".tmp-" + std::to_string(::getpid()) + fs::path(o.output).extension().string();
  draw_frame(device, tmp, d, !p.days.empty());
  draw_titles(p, o, filter, fit);
  draw_series(d, filter != nullptr, fit != nullptr);
  draw_legend(legend_entries(d, filter != nullptr ? &filter_name : nullptr,
                             fit != nullptr ? &fit_name : nullptr, o.season));
  // Ends the plot and closes its file, so the size test below sees the finished result.
  plend();

  std::error_code size_ec;
  // A missing or empty file is taken as a failed plot: the leftover is removed and an existing
  // output stays as it was.
  if (!fs::exists(tmp, size_ec) || fs::file_size(tmp, size_ec) == 0) {
    fs::remove(tmp, size_ec);
    throw UserError(o.output + ": the plotting library wrote nothing");
  }
  // The output's name is touched only here, once the chart is complete.
  rename_durably(tmp, o.output);
}

}  // namespace ardolin::cli
