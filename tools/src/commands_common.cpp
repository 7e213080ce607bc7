#include <charconv>
#include <cmath>
#include <cstdio>

#include "commands.hpp"
#include "savgol_coefficients.hpp"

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
  sub.add_option("-o,--output", c.output,
                 for_plot ? "Plot file, .png or .svg" : "Output file (several outputs: NAME_part.EXT)")
      ->required();
  sub.add_flag("--overwrite", c.overwrite, "Replace an existing output");
  c.scale_option = sub.add_option("--scale", c.scale,
                                  "Stored value times this is the index value (default: the "
                                  "raster's scale metadata, else 1)");
  c.offset_option = sub.add_option("--add-offset", c.add_offset,
                                   "Added after scaling (default: the raster's offset metadata, else 0)");
  sub.add_option("--quality", c.quality, "Quality words, same shape as the input");
  sub.add_option("--mask", c.mask, "Flags whose observations become gaps: cloud,water");
  sub.add_option("--dates", c.dates,
                 "YYMMDD date of each period: a comma-separated list or a file, one per line");
  sub.add_option("--header", c.header, "CSV header line: auto, yes or no")->capture_default_str();
  sub.add_option("--id", c.id, "CSV id column (first field): auto, yes or no")->capture_default_str();
  if (for_plot) return;
  sub.add_option("--threads", c.threads, "Threads to use, 0 for every core")->capture_default_str();
  sub.add_flag("--quiet", c.quiet, "No progress bar and no final line");
  sub.add_flag("--resume", c.resume, "Continue an interrupted run, redoing only unfinished blocks");
  sub.add_option("--format", c.format, "GDAL format of raster outputs (default: like the input, GTiff for VRT)");
  sub.add_option("--co", c.creation, "GDAL creation option KEY=VALUE (repeatable)");
  sub.add_option("--output-type", c.output_type,
                 "GDAL data type of raster outputs (default Float64; Int16 for codes)");
  sub.add_option("--block-rows", c.block_rows, "Rows per block (default: from a 128 MB budget)");
}

ReadOptions read_options(const CommonOptions &c) {
  ReadOptions r;
  if (c.scale_option != nullptr && c.scale_option->count() > 0) {
    if (!std::isfinite(c.scale) || c.scale == 0) throw UserError("--scale must be a finite number other than 0");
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
  o.quality = c.quality;
  o.mask = parse_mask(c.mask);
  if (!c.dates.empty()) {
    o.dates = parse_dates(c.dates);
    for (const int d : o.dates) o.write.band_names.push_back(std::to_string(d));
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
  p.order_option = sub.add_option("--order", p.order, "Savitzky-Golay polynomial order P, with --window");
}

void add_fit_options(CLI::App &sub, SeriesParameters &p, bool gauss, bool sigmoid) {
  if (gauss) {
    sub.add_option("--width-scale", p.width_scale, "Gaussian width scale")->capture_default_str();
    sub.add_option("--offset", p.offset, "Gaussian offset")->capture_default_str();
  }
  if (sigmoid) {
    p.baseline_option = sub.add_option("--baseline", p.baseline, "Logistic baseline");
    p.amplitude_option = sub.add_option("--amplitude", p.amplitude, "Logistic amplitude");
  }
}

std::unique_ptr<SeriesOperation> make_filter(const std::string &name, const SeriesParameters &p) {
  const bool has_window = p.window_option != nullptr && p.window_option->count() > 0;
  if (name == "none" || name.empty()) return nullptr;
  if (name == "bise" || name == "runavg") {
    if (!has_window) throw UserError(name + " needs --window W");
    return name == "bise" ? make_bise(p.window) : make_runavg(p.window, p.library_messages);
  }
  if (name == "savgol") {
    const bool has_coefficients = p.coefficients_option != nullptr && p.coefficients_option->count() > 0;
    const bool has_order = p.order_option != nullptr && p.order_option->count() > 0;
    if (has_coefficients && (has_window || has_order)) {
      throw UserError("savgol takes either --coefficients or --window with --order, not both");
    }
    if (has_coefficients) return make_savgol(parse_numbers(p.coefficients, "--coefficients"));
    if (!has_window || !has_order) throw UserError("savgol needs --coefficients, or --window K with --order P");
    return make_savgol(savgol_coefficients(p.window, p.order));
  }
  throw UserError("unknown filter '" + name + "' (bise, runavg, savgol or none)");
}

std::unique_ptr<SeriesOperation> make_fit(const std::string &name, const SeriesParameters &p) {
  if (name == "none" || name.empty()) return nullptr;
  if (name == "gauss") return make_gauss(p.width_scale, p.offset);
  if (name == "asymgauss") return make_asymgauss(p.width_scale, p.offset);
  if (name == "sigmoid") {
    if (p.baseline_option == nullptr || p.baseline_option->count() == 0 ||
        p.amplitude_option == nullptr || p.amplitude_option->count() == 0) {
      throw UserError("sigmoid needs --baseline B and --amplitude A");
    }
    return make_sigmoid(p.baseline, p.amplitude);
  }
  throw UserError("unknown fit '" + name + "' (gauss, asymgauss, sigmoid or none)");
}

}  // namespace ardolin::cli
