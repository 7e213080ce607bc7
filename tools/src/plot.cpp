#include "plot.hpp"

#include <plplot.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "ardolin/ardolin.h"
#include "files.hpp"

namespace fs = std::filesystem;

namespace ardolin::cli {

namespace {

std::vector<double> time_axis(int n, const std::vector<int> &dates) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    if (dates.empty()) {
      x[u] = i;
      continue;
    }
    int doy = 0;
    int days = 0;
    date2doy(&dates[u], &doy);
    getDaysCount(&dates[u], &days);
    x[u] = getFullYear(dates[u] / 10000) + (doy - 1.0) / days;
  }
  return x;
}

// Points of a series that carry a value (the gap marker and NaN do not).
void valid_points(const std::vector<double> &x, const std::vector<double> &y,
                  std::vector<PLFLT> &px, std::vector<PLFLT> &py) {
  px.clear();
  py.clear();
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (y[i] != ARDOLIN_GAP && std::isfinite(y[i])) {
      px.push_back(x[i]);
      py.push_back(y[i]);
    }
  }
}

}  // namespace

void plot_series(const SeriesOperation *filter, const std::string &filter_name,
                 const SeriesOperation *fit, const std::string &fit_name,
                 const PlotOptions &o) {
  const std::string ext = fs::path(o.output).extension().string();
  const char *device = ext == ".png" ? "pngcairo" : ext == ".svg" ? "svgcairo" : nullptr;
  if (device == nullptr) throw UserError(o.output + ": the plot must be a .png or .svg file");
  std::error_code ec;
  if (fs::exists(o.output, ec) && !o.overwrite) {
    throw UserError(o.output + ": exists; use --overwrite to replace it");
  }
  for (const std::string &in : o.inputs) {
    if (fs::exists(in, ec) && fs::exists(o.output, ec) && fs::equivalent(in, o.output, ec)) {
      throw UserError(o.output + ": is an input; choose another output name");
    }
  }

  ReadOptions read = o.read;
  read.raw = false;
  const std::unique_ptr<Stack> stack = open_stack(o.inputs, read);
  std::vector<double> series = stack->read_pixel(o.row, o.col);
  const int n = stack->periods();
  if (!o.quality.empty()) {
    ReadOptions qread;
    qread.raw = true;
    qread.csv = o.read.csv;
    const std::unique_ptr<Stack> quality = open_stack({o.quality}, qread);
    if (quality->rows() != stack->rows() || quality->cols() != stack->cols() ||
        quality->periods() != n) {
      throw UserError(o.quality + ": the quality and the values differ in size");
    }
    apply_mask(o.mask, quality->read_pixel(o.row, o.col), series);
  } else if (o.mask.any()) {
    throw UserError("--mask needs --quality FILE");
  }
  if (!o.dates.empty() && o.dates.size() != static_cast<std::size_t>(n)) {
    throw UserError(stack->name() + ": " + std::to_string(n) + " periods but " +
                    std::to_string(o.dates.size()) + " dates: the bands do not match the dates");
  }
  if (filter != nullptr) filter->check(n);
  if (fit != nullptr) fit->check(n);

  std::vector<double> filtered = series;
  if (filter != nullptr) filter->apply(1, n, series.data(), filtered.data(), 1);
  std::vector<double> fitted;
  if (fit != nullptr) {
    fitted.resize(series.size());
    fit->apply(1, n, filtered.data(), fitted.data(), 1);
  }

  const std::vector<double> x = time_axis(n, o.dates);
  std::vector<PLFLT> ox;
  std::vector<PLFLT> oy;
  std::vector<PLFLT> fx;
  std::vector<PLFLT> fy;
  std::vector<PLFLT> tx;
  std::vector<PLFLT> ty;
  valid_points(x, series, ox, oy);
  valid_points(x, filtered, fx, fy);
  valid_points(x, fitted, tx, ty);
  double lo = 0.0;
  double hi = 1.0;
  bool any = false;
  for (const auto *v : {&oy, &fy, &ty}) {
    for (const double y : *v) {
      lo = any ? std::min(lo, y) : y;
      hi = any ? std::max(hi, y) : y;
      any = true;
    }
  }
  if (!any) throw UserError(stack->name() + ": the chosen series has no value to plot");
  if (hi - lo < 1e-9) {
    lo -= 0.5;
    hi += 0.5;
  }
  const double pad = 0.08 * (hi - lo);

  const std::string tmp = o.output + ".tmp-" + std::to_string(::getpid()) + ext;
  plsdev(device);
  plsfnam(tmp.c_str());
  plspage(0, 0, 1000, 560, 0, 0);
  plscol0(0, 255, 255, 255);  // background
  plscol0(1, 0, 0, 0);        // frame and text
  plscol0(2, 120, 120, 120);  // observations
  plscol0(3, 30, 100, 200);   // filtered
  plscol0(4, 200, 40, 40);    // fitted
  plinit();
  pladv(0);
  plvpor(0.09, 0.76, 0.12, 0.88);
  const double x0 = x.front();
  const double x1 = x.size() > 1 ? x.back() : x.front() + 1.0;
  plwind(x0, x1, lo - pad, hi + pad);
  plcol0(1);
  if (!o.dates.empty()) plprec(1, 1);  // fractions of years
  plbox("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
  plprec(0, 0);
  const std::string id = stack->id_of(o.row);
  const std::string where = stack->is_csv() ? (id.empty() ? "row " + std::to_string(o.row) : id)
                                            : "pixel (row " + std::to_string(o.row) + ", column " +
                                                  std::to_string(o.col) + ")";
  const std::string title = o.title.empty() ? fs::path(stack->name()).filename().string() + ", " + where
                                            : o.title;
  pllab(o.dates.empty() ? "period" : "year", "index value", "");
  plmtex("t", 2.2, 0.5, 0.5, title.c_str());
  std::string parameters;
  if (filter != nullptr) parameters = filter->describe();
  if (fit != nullptr) {
    if (!parameters.empty()) parameters += ", then ";
    parameters += fit->describe();
  }
  if (!parameters.empty()) {
    plschr(0.0, 0.7);
    plmtex("t", 1.0, 0.5, 0.5, parameters.c_str());
    plschr(0.0, 1.0);
  }
  plcol0(2);
  plssym(0.0, 1.2);
  if (!ox.empty()) plpoin(static_cast<PLINT>(ox.size()), ox.data(), oy.data(), 17);
  plwidth(2.0);
  if (filter != nullptr && !fx.empty()) {
    plcol0(3);
    plline(static_cast<PLINT>(fx.size()), fx.data(), fy.data());
  }
  if (fit != nullptr && !tx.empty()) {
    plcol0(4);
    plline(static_cast<PLINT>(tx.size()), tx.data(), ty.data());
  }

  // Legend: observations, then the filter and the fit that were drawn.
  std::vector<PLINT> opts{PL_LEGEND_SYMBOL};
  std::vector<std::string> labels{"observations"};
  std::vector<PLINT> colors{2};
  if (filter != nullptr) {
    opts.push_back(PL_LEGEND_LINE);
    labels.push_back(filter_name);
    colors.push_back(3);
  }
  if (fit != nullptr) {
    opts.push_back(PL_LEGEND_LINE);
    labels.push_back(fit_name);
    colors.push_back(4);
  }
  const auto count = static_cast<PLINT>(opts.size());
  std::vector<const char *> texts;
  std::vector<const char *> symbols(opts.size(), "#(728)");
  std::vector<PLINT> styles(opts.size(), 1);
  std::vector<PLFLT> widths(opts.size(), 2.0);
  std::vector<PLFLT> scales(opts.size(), 1.0);
  std::vector<PLINT> numbers(opts.size(), 1);
  std::vector<PLINT> text_colors(opts.size(), 1);
  for (const std::string &l : labels) texts.push_back(l.c_str());
  PLFLT legend_w = 0.0;
  PLFLT legend_h = 0.0;
  plwidth(1.0);
  plschr(0.0, 0.7);
  pllegend(&legend_w, &legend_h, PL_LEGEND_BACKGROUND | PL_LEGEND_BOUNDING_BOX,
           PL_POSITION_RIGHT | PL_POSITION_OUTSIDE | PL_POSITION_VIEWPORT,
           0.02, 0.0, 0.06, 0, 1, 1, 0,
           0, count, opts.data(), 1.0, 1.0, 2.0, 0.0, text_colors.data(),
           texts.data(), nullptr, nullptr, nullptr, nullptr, colors.data(), styles.data(),
           widths.data(), colors.data(), scales.data(), numbers.data(), symbols.data());
  plend();

  std::error_code size_ec;
  if (!fs::exists(tmp, size_ec) || fs::file_size(tmp, size_ec) == 0) {
    fs::remove(tmp, size_ec);
    throw UserError(o.output + ": the plotting library wrote nothing");
  }
  rename_durably(tmp, o.output);
}

}  // namespace ardolin::cli
