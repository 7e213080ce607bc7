#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "commands.hpp"
#include "dates.hpp"

namespace ardolin::cli {

namespace {
// A comma-separated list of numbers.
std::vector<double> parse_numbers(const std::string &list, const char *option) {
  std::vector<double> values;
  std::size_t start = 0;
  while (start <= list.size()) {
    auto end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    double v = 0.0;
    const char *first = item.data();
    const char *last = item.data() + item.size();
    while (first < last && *first == ' ') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, v);
    if (item.empty() || ec != std::errc() || ptr != last) {
      throw UserError(std::string(option) + ": '" + item + "' is not a number");
    }
    values.push_back(v);
    start = end + 1;
  }
  return values;
}

Presence presence(const std::string &value, const char *option) {
  if (value == "auto") return Presence::automatic;
  if (value == "yes") return Presence::yes;
  if (value == "no") return Presence::no;
  throw UserError(std::string(option) + " must be auto, yes or no");
}
}  // namespace

void add_common_options(CLI::App &sub, CommonOptions &c, bool for_plot) {
  sub.add_option("inputs", c.inputs,
                 "Input: a CSV file, a raster (one band per period), or single-band rasters in "
                 "period order")
      ->required();
  sub.add_option(
         "-o,--output", c.output,
         for_plot ? "Plot file, .png or .svg" : "Output file (several outputs: NAME_part.EXT)")
      ->required();
  sub.add_flag("--overwrite", c.overwrite, "Replace an existing output");
  c.scale_option = sub.add_option("--scale", c.scale,
                                  "Stored value times this is the index value (default: the "
                                  "raster's scale metadata, else 1)");
  c.offset_option =
      sub.add_option("--add-offset", c.add_offset,
                     "Added after scaling (default: the raster's offset metadata, else 0)");
  sub.add_option("--quality", c.quality, "Quality words, same shape as the input");
  sub.add_option("--mask", c.mask, "Flags whose observations become gaps: cloud,water");
  sub.add_option("--dates", c.dates,
                 "Date of each period (YYMMDD, YYYYMMDD or YYYY-MM-DD): a comma-separated list "
                 "or a file, one per line");
  sub.add_option("--header", c.header, "CSV header line: auto, yes or no")->capture_default_str();
  sub.add_option("--id", c.id, "CSV id column (first field): auto, yes or no")
      ->capture_default_str();
  if (for_plot) return;
  sub.add_option("--threads", c.threads, "Threads to use, 0 for every core")->capture_default_str();
  sub.add_flag("--quiet", c.quiet, "No progress bar and no final line");
  sub.add_flag("--resume", c.resume, "Continue an interrupted run, redoing only unfinished blocks");
  sub.add_option("--format", c.format,
                 "GDAL format of raster outputs (default: like the input, GTiff for VRT)");
  sub.add_option("--co", c.creation, "GDAL creation option KEY=VALUE (repeatable)");
  sub.add_option("--output-type", c.output_type,
                 "GDAL data type of raster outputs (default Float64; Int16 for codes)");
  c.output_nodata_option = sub.add_option(
      "--output-nodata", c.output_nodata,
      "Stored value of gaps in raster outputs (default -1; the type's lowest with --output-scale)");
  c.output_scale_option = sub.add_option(
      "--output-scale", c.output_scale,
      "Store (value - offset) / S, rounded for integer types, with scale metadata S");
  c.output_offset_option =
      sub.add_option("--output-offset", c.output_offset, "Offset metadata O of scaled outputs");
  sub.add_option("--block-rows", c.block_rows, "Rows per block (default: from a 128 MB budget)");
}

ReadOptions read_options(const CommonOptions &c) {
  ReadOptions r;
  if (c.scale_option != nullptr && c.scale_option->count() > 0) {
    if (!std::isfinite(c.scale) || c.scale == 0)
      throw UserError("--scale must be a finite number other than 0");
    r.scale = c.scale;
  }
  if (c.offset_option != nullptr && c.offset_option->count() > 0) {
    if (!std::isfinite(c.add_offset)) throw UserError("--add-offset must be a finite number");
    r.offset = c.add_offset;
  }
  r.csv.header = presence(c.header, "--header");
  r.csv.id_column = presence(c.id, "--id");
  return r;
}

RunOptions run_options(const CommonOptions &c) {
  RunOptions o;
  o.inputs = c.inputs;
  o.output = c.output;
  o.read = read_options(c);
  o.write.format = c.format;
  o.write.creation = c.creation;
  o.write.data_type = c.output_type;
  const auto given = [](const CLI::Option *opt) { return opt != nullptr && opt->count() > 0; };
  if (given(c.output_nodata_option)) o.write.nodata = c.output_nodata;
  if (given(c.output_scale_option)) o.write.scale = c.output_scale;
  if (given(c.output_offset_option)) o.write.offset = c.output_offset;
  o.quality = c.quality;
  o.mask = parse_mask(c.mask);
  if (!c.dates.empty()) {
    DateRequest request;
    request.increasing = false;
    for (const double day : read_dates(c.dates, request).days) {
      o.dates.push_back(static_cast<int>(day));
      o.write.band_names.push_back(iso_date(day));
    }
  }
  o.threads = c.threads;
  o.quiet = c.quiet;
  o.overwrite = c.overwrite;
  o.resume = c.resume;
  if (c.block_rows < 0) throw UserError("--block-rows must be at least 1");
  o.block_rows = c.block_rows;
  return o;
}

int execute(const Operation &op, const CommonOptions &c, const std::string &name) {
  const RunStats s = run(op, run_options(c));
  for (const std::string &w : s.warnings)
    std::fprintf(stderr, "ardolin %s: warning: %s\n", name.c_str(), w.c_str());
  if (!c.quiet) {
    const double rate = s.seconds > 0 ? static_cast<double>(s.pixels) / s.seconds : 0.0;
    if (s.blocks_done < s.blocks_total) {
      std::fprintf(stderr, "ardolin %s: resumed, %lld of %lld blocks were already done\n",
                   name.c_str(), static_cast<long long>(s.blocks_total - s.blocks_done),
                   static_cast<long long>(s.blocks_total));
    }
    std::fprintf(stderr, "ardolin %s: %lld pixels in %.2f s (%.0f pixels/s)\n", name.c_str(),
                 static_cast<long long>(s.pixels), s.seconds, rate);
  }
  return 0;
}

void add_filter_options(CLI::App &sub, SeriesParameters &p, bool savgol_only, bool window_only) {
  p.window_option = sub.add_option(
      "--window", p.window,
      savgol_only ? "Savitzky-Golay window length K (odd), with --order" : "Window length");
  if (window_only) return;
  p.coefficients_option =
      sub.add_option("--coefficients", p.coefficients,
                     "Savitzky-Golay coefficients c0,c1,... in the library's slot order");
  p.order_option =
      sub.add_option("--order", p.order, "Savitzky-Golay polynomial order P, with --window");
  p.at_option = sub.add_option(
      "--at", p.at,
      "Where the Savitzky-Golay polynomial is evaluated: element (default: the smoothed series "
      "is not shifted) or centre (the window's centre, one period later)");
}

void add_fit_options(CLI::App &sub, SeriesParameters &p, bool gauss, bool sigmoid) {
  if (gauss) {
    p.width_scale_option = sub.add_option("--width-scale", p.width_scale, "Gaussian width scale")
                               ->capture_default_str();
    p.offset_option =
        sub.add_option("--offset", p.offset, "Gaussian offset")->capture_default_str();
  }
  if (sigmoid) {
    p.baseline_option = sub.add_option("--baseline", p.baseline, "Logistic baseline");
    p.amplitude_option = sub.add_option("--amplitude", p.amplitude, "Logistic amplitude");
  }
  p.min_valid_option =
      sub.add_option(
             "--min-valid", p.min_valid,
             "Fewest valid observations (values > 0) a series needs to be fitted; with fewer its "
             "output is all gaps (nodata)")
          ->capture_default_str();
}

namespace {

bool given(const CLI::Option *o) { return o != nullptr && o->count() > 0; }

SeriesSettings defaults(const std::string &name) {
  SeriesSettings s;
  ardolin_batch_pipeline_defaults(&s.pipeline);
  s.name = name;
  return s;
}

}  // namespace

std::unique_ptr<SeriesOperation> make_filter(const std::string &name, const SeriesParameters &p) {
  const bool has_window = given(p.window_option);
  if (name == "none" || name.empty()) return nullptr;
  SeriesSettings s = defaults(name);
  s.library_messages = p.library_messages;
  if (name == "bise" || name == "runavg") {
    if (!has_window) throw UserError(name + " needs --window W");
    s.pipeline.filter = name == "bise" ? ARDOLIN_FILTER_BISE : ARDOLIN_FILTER_RUNAVG;
    s.pipeline.window = p.window;
    return std::make_unique<SeriesOperation>(std::move(s));
  }
  if (name == "savgol") {
    const bool has_coefficients = given(p.coefficients_option);
    const bool has_order = given(p.order_option);
    if (has_coefficients && (has_window || has_order || given(p.at_option))) {
      throw UserError("savgol takes either --coefficients or --window with --order, not both");
    }
    s.pipeline.filter = ARDOLIN_FILTER_SAVGOL;
    if (has_coefficients) {
      s.coefficients = parse_numbers(p.coefficients, "--coefficients");
      return std::make_unique<SeriesOperation>(std::move(s));
    }
    if (!has_window || !has_order)
      throw UserError("savgol needs --coefficients, or --window K with --order P");
    int position = ARDOLIN_SAVGOL_AT_ELEMENT;
    if (p.at == "centre" || p.at == "center") position = ARDOLIN_SAVGOL_AT_CENTRE;
    else if (p.at != "element")
      throw UserError("--at must be element or centre, not '" + p.at + "'");
    const std::string what =
        "savgol --window " + std::to_string(p.window) + " --order " + std::to_string(p.order);
    // One weight per window slot; the batch layer refuses a window longer
    // than it computes weights for before writing any.
    constexpr int kLongestWindow = 1001;
    s.coefficients.assign(static_cast<std::size_t>(std::clamp(p.window, 1, kLongestWindow)), 0.0);
    const int status =
        ardolin_batch_savgol_coefficients(p.window, p.order, position, s.coefficients.data());
    if (status != ARDOLIN_BATCH_OK) refuse_status(status, what);
    s.weights_from = what.substr(std::string("savgol ").size());
    return std::make_unique<SeriesOperation>(std::move(s));
  }
  throw UserError("unknown filter '" + name + "' (bise, runavg, savgol or none)");
}

std::unique_ptr<SeriesOperation> make_fit(const std::string &name, const SeriesParameters &p) {
  if (name == "none" || name.empty()) return nullptr;
  SeriesSettings s = defaults(name);
  s.pipeline.min_valid = p.min_valid;
  if (name == "gauss" || name == "asymgauss") {
    s.pipeline.fit = name == "gauss" ? ARDOLIN_FIT_GAUSS : ARDOLIN_FIT_ASYMGAUSS;
    s.pipeline.width_scale = p.width_scale;
    s.pipeline.offset = p.offset;
    return std::make_unique<SeriesOperation>(std::move(s));
  }
  if (name == "sigmoid") {
    if (!given(p.baseline_option) || !given(p.amplitude_option)) {
      throw UserError("sigmoid needs --baseline B and --amplitude A");
    }
    s.pipeline.fit = ARDOLIN_FIT_SIGMOID;
    s.pipeline.baseline = p.baseline;
    s.pipeline.amplitude = p.amplitude;
    return std::make_unique<SeriesOperation>(std::move(s));
  }
  throw UserError("unknown fit '" + name + "' (gauss, asymgauss, sigmoid or none)");
}

void refuse_unused_options(const std::string &filter, const std::string &fit,
                           const SeriesParameters &p) {
  const auto refuse = [](const CLI::Option *o, bool applies, const std::string &where) {
    if (given(o) && !applies) throw UserError(o->get_name() + " does not apply " + where);
  };
  const std::string with_filter = "to --filter " + filter;
  const std::string with_fit = "to --fit " + fit;
  const bool savgol = filter == "savgol";
  refuse(p.window_option, filter == "bise" || filter == "runavg" || savgol, with_filter);
  refuse(p.coefficients_option, savgol, with_filter);
  refuse(p.order_option, savgol, with_filter);
  refuse(p.at_option, savgol && !given(p.coefficients_option),
         savgol ? "to --coefficients (the weights are given)" : with_filter);
  const bool gauss = fit == "gauss" || fit == "asymgauss";
  refuse(p.width_scale_option, gauss, with_fit);
  refuse(p.offset_option, gauss, with_fit);
  refuse(p.baseline_option, fit == "sigmoid", with_fit);
  refuse(p.amplitude_option, fit == "sigmoid", with_fit);
  refuse(p.min_valid_option, fit != "none" && !fit.empty(), "without a fit");
}

}  // namespace ardolin::cli
