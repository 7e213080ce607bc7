// ardolin season: growing seasons of each series of a CSV table and their
// phenology metrics, one row per series and season.
#include <ardolin/ardolin.h>
#include <ardolin/season.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.hpp"
#include "csv.hpp"
#include "dates.hpp"
#include "files.hpp"
#include "run.hpp"
#include "stack.hpp"

namespace ardolin::cli {

namespace {

struct SeasonSettings {
  CommonOptions common;
  std::string model = "asymgauss";
  std::string seasons = "calendar";
  int season_start = 1;
  double threshold = 0.2;
  double width_scale = 0.1;
  int min_valid = -1;
};

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string number(double v) {
  if (std::isnan(v)) return "";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

// The season fields of pixels series (gap markers and NaN missing).
struct Seasons {
  ardolin_season_options options{};
  std::vector<double> days;
  int slots = 0;
  std::vector<int> year, index;

  void run(std::int64_t pixels, int n, const std::vector<double> &in, std::vector<double> &out,
           int threads) const {
    std::vector<double> values(in);
    for (double &v : values) {
      if (v == ARDOLIN_GAP) v = NAN;
    }
    out.resize(static_cast<std::size_t>(pixels) * slots * ARDOLIN_SEASON_FIELDS);
    const int st = ardolin_season_run(pixels, n, values.data(), nullptr, days.data(), &options,
                                      slots, out.data(), threads);
    if (st != 0) throw UserError(ardolin_season_status_text(st));
  }
  std::string label(int k) const {
    std::string text = std::to_string(year[k]);
    if (index[k] > 0) text.append("_").append(std::to_string(index[k]));
    return text;
  }
};

// Whether a quality word (NaN: none) has a flag of the mask (ARDOLIN_MASK_*
// bits) set.
bool masked(int mask, double word) {
  if (!std::isfinite(word)) return false;
  const auto bits = static_cast<long>(word);
  return ((mask & ARDOLIN_MASK_CLOUD) != 0 && (bits & (1L << 14)) != 0) ||
         ((mask & ARDOLIN_MASK_WATER) != 0 && (bits & (1L << 15)) != 0);
}

// Raster stacks: one band per metric and season slot, metric after metric
// (sos of every season, then eos, ...), each described sos_2003 (or
// sos_2003_1 and sos_2003_2 for detected seasons); NaN, the bands' nodata,
// where a season has no metrics.
class SeasonBands final : public Operation {
 public:
  explicit SeasonBands(const Seasons &s) : s_(s) {}
  std::string describe() const override {
    std::string d = "season model " + std::to_string(s_.options.model) + " seasons " +
                    std::to_string(s_.options.seasons) + " start " +
                    std::to_string(s_.options.season_start) + " threshold " +
                    number(s_.options.threshold) + " width " + number(s_.options.width_scale) +
                    " min_valid " + std::to_string(s_.options.min_valid) + " days";
    for (double day : s_.days) d += " " + number(day);
    return d;
  }
  void check(int n) const override {
    if (n != static_cast<int>(s_.days.size())) {
      throw UserError("--dates: " + std::to_string(s_.days.size()) + " dates for series of " +
                      std::to_string(n) + " values");
    }
  }
  bool gap_marker_is_missing() const override { return false; }
  int output_bands(int n) const override {
    (void)n;
    return s_.slots * kMetrics;
  }
  void run(const Block &block, std::vector<std::vector<double>> &outs) const override {
    const std::int64_t pixels = block.pixels;
    // Stored values to index values, masked observations missing.
    std::vector<double> in(*block.values);
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (in[i] != ARDOLIN_GAP && !std::isnan(in[i])) in[i] = in[i] * block.scale + block.offset;
      if (block.quality != nullptr && masked(block.mask, (*block.quality)[i])) in[i] = NAN;
    }
    std::vector<double> fields;
    s_.run(pixels, block.n, in, fields, block.threads);
    std::vector<double> &out = outs.front();
    const int bands = s_.slots * kMetrics;
    for (std::int64_t p = 0; p < pixels; ++p) {
      for (int m = 0; m < kMetrics; ++m) {
        for (int k = 0; k < s_.slots; ++k) {
          out[static_cast<std::size_t>(p) * bands + static_cast<std::size_t>(m * s_.slots + k)] =
              fields[(static_cast<std::size_t>(p) * s_.slots + k) * ARDOLIN_SEASON_FIELDS +
                     ARDOLIN_SEASON_SOS + m];
        }
      }
    }
  }
  std::vector<std::string> band_names() const {
    std::vector<std::string> names;
    for (int m = 0; m < kMetrics; ++m) {
      for (int k = 0; k < s_.slots; ++k) {
        names.push_back(std::string(ardolin_season_field_name(ARDOLIN_SEASON_SOS + m)) + "_" +
                        s_.label(k));
      }
    }
    return names;
  }

  // sos .. status
  static constexpr int kMetrics = ARDOLIN_SEASON_STATUS - ARDOLIN_SEASON_SOS + 1;

 private:
  const Seasons &s_;
};

// A CSV table: one row per series and season (id, season, the metrics, the
// fitted parameters and the seeding grid point's rmse), written at once.
void season_table(const Seasons &seasons, const CommonOptions &c) {
  const std::string &out_path = c.output;
  if (!ends_with(out_path, ".csv")) throw UserError(out_path + ": a CSV input gives a .csv table");
  for (const std::string &in : c.inputs) {
    if (in == out_path) throw UserError(out_path + ": is an input; choose another output name");
  }
  struct stat info {};
  if (!c.overwrite && stat(out_path.c_str(), &info) == 0) {
    throw UserError(out_path + ": exists; use --overwrite to replace it");
  }
  const ReadOptions read = read_options(c);
  const std::unique_ptr<Stack> stack = open_stack(c.inputs, read);
  const int n = stack->periods();
  if (n != static_cast<int>(seasons.days.size())) {
    throw UserError("--dates: " + std::to_string(seasons.days.size()) + " dates for series of " +
                    std::to_string(n) + " values");
  }
  std::unique_ptr<Stack> quality;
  if (!c.quality.empty()) {
    ReadOptions qread = read;
    qread.raw = true;
    qread.scale.reset();
    qread.offset.reset();
    quality = open_stack({c.quality}, qread);
    if (quality->rows() != stack->rows() || quality->periods() != n) {
      throw UserError(c.quality + ": the quality table's shape differs from the input's");
    }
  } else if (!c.mask.empty()) {
    throw UserError("--mask needs --quality FILE");
  }
  const Mask mask = parse_mask(c.mask);

  // Written beside the output under a name of this run's own, flushed to the
  // disk and renamed into place only when complete; series are read and
  // their seasons written a few thousand rows at a time.
  const std::string partial = out_path + ".partial-" + std::to_string(::getpid());
  std::FILE *file = std::fopen(partial.c_str(), "wbx");
  if (file == nullptr) throw UserError(partial + ": cannot create the output");
  bool ok = true;
  const auto put = [&](const std::string &text) {
    ok = ok && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  };
  try {
    std::string text = "id,season";
    for (int f = ARDOLIN_SEASON_SOS; f < ARDOLIN_SEASON_FIELDS; ++f) {
      text += ',';
      text += ardolin_season_field_name(f);
    }
    text += '\n';
    put(text);
    constexpr std::int64_t kRows = 4096;
    std::vector<double> values;
    std::vector<double> words;
    std::vector<double> fields;
    for (std::int64_t first = 0; first < stack->rows() && ok; first += kRows) {
      const RowRange range{first, std::min(kRows, stack->rows() - first)};
      stack->read(range, values);  // index values: scaled as it reads
      if (quality) {
        quality->read(range, words);
        apply_mask(mask, words, values);
      }
      seasons.run(range.count, n, values, fields, c.threads);
      text.clear();
      for (std::int64_t r = 0; r < range.count; ++r) {
        const std::string id = stack->id_of(first + r);
        for (int k = 0; k < seasons.slots; ++k) {
          const double *m =
              &fields[(static_cast<std::size_t>(r) * seasons.slots + k) * ARDOLIN_SEASON_FIELDS];
          text += quote_csv_field(id.empty() ? std::to_string(first + r + 1) : id);
          text += ',';
          text += std::to_string(static_cast<int>(m[ARDOLIN_SEASON_YEAR]));
          if (seasons.index[k] > 0) text.append("_").append(std::to_string(seasons.index[k]));
          for (int f = ARDOLIN_SEASON_SOS; f < ARDOLIN_SEASON_FIELDS; ++f) {
            text += ',';
            text += number(m[f]);
          }
          text += '\n';
        }
      }
      put(text);
    }
    ok = ok && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  } catch (...) {
    std::fclose(file);
    std::remove(partial.c_str());
    throw;
  }
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    std::remove(partial.c_str());
    throw UserError(out_path + ": cannot write the output");
  }
  rename_durably(partial, out_path);
  if (!c.quiet) {
    std::fprintf(stderr, "ardolin season: %lld series, %d season slots -> %s\n",
                 static_cast<long long>(stack->pixels()), seasons.slots, out_path.c_str());
  }
}

int run_season(SeasonSettings &s) {
  CommonOptions &c = s.common;
  if (c.dates.empty()) throw UserError("--dates is required: the date of each period");
  Seasons seasons;
  ardolin_season_options &o = seasons.options;
  ardolin_season_defaults(&o);
  o.model = s.model == "asymgauss" ? ARDOLIN_SEASON_ASYMGAUSS : ARDOLIN_SEASON_DOUBLELOGISTIC;
  o.seasons = s.seasons == "calendar" ? ARDOLIN_SEASONS_CALENDAR : ARDOLIN_SEASONS_DETECT;
  o.season_start = s.season_start;
  o.threshold = s.threshold;
  o.width_scale = s.width_scale;
  o.min_valid = s.min_valid;
  seasons.days = read_day_numbers(c.dates);
  const int n = static_cast<int>(seasons.days.size());
  int st = ardolin_season_layout(n, seasons.days.data(), &o, &seasons.slots, nullptr, nullptr);
  if (st != 0) throw UserError(ardolin_season_status_text(st));
  seasons.year.resize(static_cast<std::size_t>(seasons.slots));
  seasons.index.resize(static_cast<std::size_t>(seasons.slots));
  ardolin_season_layout(n, seasons.days.data(), &o, &seasons.slots, seasons.year.data(),
                        seasons.index.data());
  if (c.inputs.size() == 1 && is_csv_path(c.inputs.front())) {
    season_table(seasons, c);
    return 0;
  }
  if (!c.output_type.empty() && c.output_type != "Float32" && c.output_type != "Float64") {
    throw UserError("--output-type " + c.output_type +
                    ": season metrics are real numbers with NaN where missing; use Float32 or Float64");
  }
  const SeasonBands op(seasons);
  c.dates.clear();  // read here, in any of the three forms
  RunOptions options = run_options(c);
  options.write.band_names = op.band_names();
  options.write.nodata = NAN;
  const RunStats stats = run(op, options);
  if (!c.quiet) {
    std::fprintf(stderr, "ardolin season: %lld pixels, %d season slots in %.1f s -> %s\n",
                 static_cast<long long>(stats.pixels), seasons.slots, stats.seconds,
                 c.output.c_str());
  }
  return 0;
}

}  // namespace

void add_season_command(CLI::App &app, Action &action) {
  auto settings = std::make_shared<SeasonSettings>();
  CLI::App *sub = app.add_subcommand(
      "season",
      "Growing seasons of each series and their phenology metrics: a CSV table in gives one row "
      "per series and season, a raster stack one band per metric and season");
  SeasonSettings &s = *settings;
  add_common_options(*sub, s.common);
  sub->get_option("--dates")->description(
      "Date of each period, shared by every series: a comma-separated list or a file, one a line "
      "(YYMMDD, YYYYMMDD or YYYY-MM-DD)");
  sub->add_option("--model", s.model, "asymgauss or doublelogistic")
      ->check(CLI::IsMember({"asymgauss", "doublelogistic"}))
      ->capture_default_str();
  sub->add_option("--seasons", s.seasons, "calendar (one a season year) or detect (up to two a year)")
      ->check(CLI::IsMember({"calendar", "detect"}))
      ->capture_default_str();
  sub->add_option("--season-start", s.season_start,
                  "Day of the year a season year starts (182 in the southern hemisphere)")
      ->check(CLI::Range(1, 366))
      ->capture_default_str();
  sub->add_option("--threshold", s.threshold, "sos and eos where the curve crosses base + threshold x amplitude")
      ->check(CLI::Range(0.0, 1.0))
      ->capture_default_str();
  sub->add_option("--width-scale", s.width_scale, "Width scale of the seeding grid search")
      ->capture_default_str();
  sub->add_option("--min-valid", s.min_valid,
                  "Least valid observations of a season (-1: a third of its periods)")
      ->capture_default_str();
  sub->callback([settings, &action] { action = [settings] { return run_season(*settings); }; });
}

}  // namespace ardolin::cli
