// ardolin season: growing seasons of each series and their phenology
// metrics, one row per series and season of a CSV table or one band per
// metric and season of a raster, both through the block driver.
#include <ardolin/ardolin.h>
#include <ardolin/season.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.hpp"
#include "dates.hpp"
#include "run.hpp"
#include "stack.hpp"

namespace ardolin::cli {

namespace {

struct SeasonSettings {
  CommonOptions common;
  std::string model = "asymgauss";
  std::string seasons = "calendar";
  TableOptions options;  // the parameters of the table's season row
};

// A value as the shortest of %.10g to %.17g that reads back as the same
// double: every value in the table is the one computed, bit for bit.
std::string number(double v) {
  if (std::isnan(v)) return "";
  char buffer[32];
  for (int digits = 10; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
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
    const int st = ardolin_season_run(pixels, n, values.data(), nullptr, 0, days.data(), &options,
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

// What the raster and the table outputs share: the account of the
// parameters a resumed run must match, the dates' check, and the season
// fields of a block's series.
class SeasonOperation : public Operation {
 public:
  explicit SeasonOperation(const Seasons &s) : s_(s) {}
  // Every option of the run, as the table names them.
  std::string describe() const override {
    std::string d = "season model " + std::to_string(s_.options.model) + " seasons " +
                    std::to_string(s_.options.seasons);
    const int row = table_row("season", "season");
    const auto *block = reinterpret_cast<const char *>(&s_.options);
    for (int i = 0; i < ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS); ++i) {
      const ardolin_batch_parameter &p = *ardolin_batch_op_parameter(row, i);
      if (p.field < 0) continue;
      double v = 0;
      if (p.type == ARDOLIN_TYPE_DOUBLE) {
        std::memcpy(&v, block + p.field, sizeof v);
      } else {
        int k = 0;
        std::memcpy(&k, block + p.field, sizeof k);
        v = k;
      }
      d += std::string(" ") + p.name + " " + number(v);
    }
    d += " days";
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

 protected:
  // pixels x slots x ARDOLIN_SEASON_FIELDS values into fields, from stored
  // values scaled to index values with the masked observations missing.
  // An index value of -1 is missing too, and so is a stored -1 where
  // stored_marker is set (raster stacks: the marker as stored, as the
  // series operations read it); a CSV table's -1 is scaled like any value.
  void fields(const Block &block, std::vector<double> &fields, bool stored_marker) const {
    std::vector<double> in(*block.values);
    for (std::size_t i = 0; i < in.size(); ++i) {
      if (!(stored_marker && in[i] == ARDOLIN_GAP) && !std::isnan(in[i])) {
        in[i] = in[i] * block.scale + block.offset;
      }
      if (block.quality != nullptr && masked(block.mask, (*block.quality)[i])) in[i] = NAN;
    }
    s_.run(block.pixels, block.n, in, fields, block.threads);
  }
  const Seasons &s_;
};

// Raster stacks: one band per metric and season slot, metric after metric
// (sos of every season, then eos, ...), each described sos_2003 (or
// sos_2003_1 and sos_2003_2 for detected seasons); NaN, the bands' nodata,
// where a season has no metrics.
class SeasonBands final : public SeasonOperation {
 public:
  using SeasonOperation::SeasonOperation;
  int output_bands(int n) const override {
    (void)n;
    return s_.slots * kMetrics;
  }
  void run(const Block &block, std::vector<std::vector<double>> &outs) const override {
    const std::int64_t pixels = block.pixels;
    std::vector<double> all;
    fields(block, all, true);
    std::vector<double> &out = outs.front();
    const int bands = s_.slots * kMetrics;
    for (std::int64_t p = 0; p < pixels; ++p) {
      for (int m = 0; m < kMetrics; ++m) {
        for (int k = 0; k < s_.slots; ++k) {
          out[static_cast<std::size_t>(p) * bands + static_cast<std::size_t>(m * s_.slots + k)] =
              all[(static_cast<std::size_t>(p) * s_.slots + k) * ARDOLIN_SEASON_FIELDS +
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
};

// CSV tables: every season field of every slot, slot after slot, written
// one row per series and season (id, season, the metrics, the fitted
// parameters and the seeding grid point's rmse); the season is the year
// of its peak, with _1 or _2 for detected seasons.
class SeasonTable final : public SeasonOperation, public CsvRows {
 public:
  using SeasonOperation::SeasonOperation;
  std::string describe() const override { return SeasonOperation::describe() + " table"; }
  int output_bands(int n) const override {
    (void)n;
    return s_.slots * ARDOLIN_SEASON_FIELDS;
  }
  void run(const Block &block, std::vector<std::vector<double>> &outs) const override {
    fields(block, outs.front(), false);
  }
  const CsvRows *csv_rows() const override { return this; }

  std::string header() const override {
    std::string text = "id,season";
    for (int f = ARDOLIN_SEASON_SOS; f < ARDOLIN_SEASON_FIELDS; ++f) {
      text += ',';
      text += ardolin_season_field_name(f);
    }
    return text;
  }
  void append(std::string &text, const std::string &id_field, const double *values) const override {
    for (int k = 0; k < s_.slots; ++k) {
      const double *m = values + static_cast<std::size_t>(k) * ARDOLIN_SEASON_FIELDS;
      text += id_field;
      text += ',';
      text += std::to_string(static_cast<int>(m[ARDOLIN_SEASON_YEAR]));
      if (s_.index[k] > 0) text.append("_").append(std::to_string(s_.index[k]));
      for (int f = ARDOLIN_SEASON_SOS; f < ARDOLIN_SEASON_FIELDS; ++f) {
        text += ',';
        text += number(m[f]);
      }
      text += '\n';
    }
  }
};

// The options as given, at the table's defaults otherwise; the season
// layer judges them.
void set_options(const SeasonSettings &s, ardolin_season_options &o) {
  ardolin_season_defaults(&o);
  o.model = ardolin_batch_op_number(table_row("model", s.model), ARDOLIN_OP_VALUE);
  o.seasons = ardolin_batch_op_number(table_row("seasons", s.seasons), ARDOLIN_OP_VALUE);
  const int row = table_row("season", "season");
  for (const TableOption &option : s.options.all()) {
    if (!option.given()) continue;
    const int index = option.parameters.front().second;
    int status = ardolin_batch_op_check_value(row, index, option.number());
    if (status == ARDOLIN_BATCH_OK)
      status = ardolin_batch_op_store(row, index, option.number(), &o);
    if (status != ARDOLIN_BATCH_OK) {
      throw UserError(option.name + " " + option.shown() + ": " +
                      ardolin_season_status_text(status));
    }
  }
}

void warn(const RunStats &stats) {
  for (const std::string &w : stats.warnings) {
    std::fprintf(stderr, "ardolin season: warning: %s\n", w.c_str());
  }
}

int run_season(SeasonSettings &s) {
  CommonOptions &c = s.common;
  if (c.dates.empty()) throw UserError("--dates is required: the date of each period");
  Seasons seasons;
  ardolin_season_options &o = seasons.options;
  set_options(s, o);
  seasons.days = read_day_numbers(c.dates);
  const int n = static_cast<int>(seasons.days.size());
  int st = ardolin_season_layout(n, seasons.days.data(), &o, &seasons.slots, nullptr, nullptr);
  if (st != 0) throw UserError(ardolin_season_status_text(st));
  seasons.year.resize(static_cast<std::size_t>(seasons.slots));
  seasons.index.resize(static_cast<std::size_t>(seasons.slots));
  ardolin_season_layout(n, seasons.days.data(), &o, &seasons.slots, seasons.year.data(),
                        seasons.index.data());
  const std::string dates_from = dates_file(c.dates);
  c.dates.clear();  // read here, in any of the three forms
  if (c.inputs.size() == 1 && is_csv_path(c.inputs.front())) {
    const SeasonTable op(seasons);
    RunOptions options = run_options(c);
    options.dates_file = dates_from;
    const RunStats stats = run(op, options);
    warn(stats);
    if (!c.quiet) {
      std::fprintf(stderr, "ardolin season: %lld series, %d season slots in %.1f s -> %s\n",
                   static_cast<long long>(stats.pixels), seasons.slots, stats.seconds,
                   c.output.c_str());
    }
    return 0;
  }
  if (!c.output_type.empty() && c.output_type != "Float32" && c.output_type != "Float64") {
    throw UserError(
        "--output-type " + c.output_type +
        ": season metrics are real numbers with NaN where missing; use Float32 or Float64");
  }
  const SeasonBands op(seasons);
  RunOptions options = run_options(c);
  options.dates_file = dates_from;
  options.write.band_names = op.band_names();
  // Missing metrics are NaN, unless --output-nodata names another value.
  if (!options.write.nodata) options.write.nodata = NAN;
  const RunStats stats = run(op, options);
  warn(stats);
  if (!c.quiet) {
    std::fprintf(stderr, "ardolin season: %lld pixels, %d season slots in %.1f s -> %s\n",
                 static_cast<long long>(stats.pixels), seasons.slots, stats.seconds,
                 c.output.c_str());
  }
  return 0;
}

}  // namespace

void add_season_choices(CLI::App &sub, std::string &model, std::string &seasons) {
  for (auto [kind, value] : {std::pair<const char *, std::string *>{"model", &model},
                             std::pair<const char *, std::string *>{"seasons", &seasons}}) {
    std::vector<std::string> names;
    std::string help;
    for (const int row : table_rows(kind)) {
      names.emplace_back(ardolin_batch_op_text(row, ARDOLIN_OP_NAME));
      help += (help.empty() ? "" : "; ") + names.back() + ": " +
              ardolin_batch_op_text(row, ARDOLIN_OP_HELP);
      if (ardolin_batch_op_number(row, ARDOLIN_OP_VALUE) == 0) *value = names.back();
    }
    sub.add_option("--" + std::string(kind), *value, help)
        ->check(CLI::IsMember(names))
        ->capture_default_str();
  }
}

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
  sub->get_option("--output-nodata")
      ->description("Stored value of missing metrics in raster outputs (default NaN)");
  add_season_choices(*sub, s.model, s.seasons);
  s.options.add(*sub, {table_row("season", "season")});
  sub->callback([settings, &action] { action = [settings] { return run_season(*settings); }; });
}

}  // namespace ardolin::cli
