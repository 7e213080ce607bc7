// ardolin season: growing seasons of each series of a CSV table and their
// phenology metrics, one row per series and season.
#include <ardolin/season.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.hpp"
#include "csv.hpp"
#include "files.hpp"

namespace ardolin::cli {

namespace {

struct SeasonSettings {
  std::string input;
  std::string output;
  std::string dates;
  std::string quality;
  std::string mask;
  std::string model = "asymgauss";
  std::string seasons = "calendar";
  int season_start = 1;
  double threshold = 0.2;
  double width_scale = 0.1;
  int min_valid = -1;
  double scale = 1.0;
  int threads = 0;
  bool overwrite = false;
};

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string read_text(const std::string &path, const char *what) {
  std::string text;
  if (!read_file(path, text)) throw UserError(path + ": cannot read the " + what);
  return text;
}

// Dates as a list or a file: one a line or comma-separated, YYMMDD,
// YYYYMMDD or YYYY-MM-DD (a first line that holds no digit is a header,
// and a table's first column holding dates is read). All must be of one kind.
std::vector<double> read_dates(const std::string &spec) {
  const bool is_list = spec.find_first_not_of("0123456789,- ") == std::string::npos &&
                       access(spec.c_str(), R_OK) != 0;
  const std::string text = is_list ? spec : read_text(spec, "dates file");
  std::vector<int> packed;
  int kind = -1;
  std::size_t line = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    start = end + 1;
    ++line;
    if (row.find_first_of("0123456789") == std::string::npos) continue;  // header or blank
    if (!is_list) row = row.substr(0, row.find(','));  // the first column of a table
    std::size_t at = 0;
    while (at <= row.size()) {
      std::size_t stop = row.find(',', at);
      if (stop == std::string::npos) stop = row.size();
      std::string token = row.substr(at, stop - at);
      at = stop + 1;
      const auto b = token.find_first_not_of(" \t\r\"");
      if (b == std::string::npos) continue;
      token = token.substr(b, token.find_last_not_of(" \t\r\"") - b + 1);
      int k = ARDOLIN_DATES_YYMMDD;
      std::string digits = token;
      if (token.size() == 10 && token[4] == '-' && token[7] == '-') {
        digits = token.substr(0, 4) + token.substr(5, 2) + token.substr(8, 2);
        k = ARDOLIN_DATES_YYYYMMDD;
      } else if (token.size() == 8) {
        k = ARDOLIN_DATES_YYYYMMDD;
      }
      char *stop_at = nullptr;
      const long v = std::strtol(digits.c_str(), &stop_at, 10);
      if (*stop_at != '\0' || digits.empty() || digits.size() > 8 || (kind >= 0 && k != kind)) {
        throw UserError((is_list ? std::string("--dates") : spec + ": line " + std::to_string(line)) +
                        ": '" + token + "' is not a date of the kind of the others "
                        "(YYMMDD, YYYYMMDD or YYYY-MM-DD)");
      }
      kind = k;
      packed.push_back(static_cast<int>(v));
    }
  }
  if (packed.empty()) throw UserError("--dates: no dates");
  std::vector<double> days(packed.size());
  const int st = ardolin_season_days(static_cast<std::int64_t>(packed.size()), packed.data(), kind, 0,
                                     days.data());
  if (st != 0) throw UserError("--dates: " + std::string(ardolin_season_status_text(st)));
  return days;
}

CsvTable read_table(const std::string &path, const char *what) {
  try {
    return parse_csv(read_text(path, what));
  } catch (const CsvError &e) {
    throw UserError(path + ": " + e.what());
  }
}

std::string number(double v) {
  if (std::isnan(v)) return "";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", v);
  return buffer;
}

int run_season(const SeasonSettings &s) {
  if (!ends_with(s.input, ".csv")) {
    throw UserError(s.input + ": ardolin season reads CSV tables (one series a row); "
                    "raster stacks are not read by this subcommand");
  }
  if (!ends_with(s.output, ".csv")) throw UserError(s.output + ": the output must be a .csv table");
  struct stat info {};
  if (!s.overwrite && stat(s.output.c_str(), &info) == 0) {
    throw UserError(s.output + ": exists (give --overwrite to replace it)");
  }
  ardolin_season_options o;
  ardolin_season_defaults(&o);
  o.model = s.model == "asymgauss" ? ARDOLIN_SEASON_ASYMGAUSS : ARDOLIN_SEASON_DOUBLELOGISTIC;
  o.seasons = s.seasons == "calendar" ? ARDOLIN_SEASONS_CALENDAR : ARDOLIN_SEASONS_DETECT;
  o.season_start = s.season_start;
  o.threshold = s.threshold;
  o.width_scale = s.width_scale;
  o.min_valid = s.min_valid;

  const CsvTable table = read_table(s.input, "input table");
  const std::vector<double> days = read_dates(s.dates);
  const int n = static_cast<int>(table.columns);
  if (days.size() != table.columns) {
    throw UserError("--dates: " + std::to_string(days.size()) + " dates for series of " +
                    std::to_string(table.columns) + " values");
  }
  std::vector<double> values = table.values;
  for (double &v : values) v *= s.scale;
  if (!s.quality.empty()) {
    const Mask mask = parse_mask(s.mask);
    const CsvTable words = read_table(s.quality, "quality table");
    if (words.rows != table.rows || words.columns != table.columns) {
      throw UserError(s.quality + ": the quality table's shape differs from the input's");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const double w = words.values[i];
      const int bits = std::isfinite(w) ? static_cast<int>(w) : 0;
      if ((mask.cloud && (bits & (1 << 14)) != 0) || (mask.water && (bits & (1 << 15)) != 0)) {
        values[i] = NAN;
      }
    }
  } else if (!s.mask.empty()) {
    throw UserError("--mask needs --quality");
  }
  int slots = 0;
  int st = ardolin_season_layout(n, days.data(), &o, &slots, nullptr, nullptr);
  if (st != 0) throw UserError(ardolin_season_status_text(st));
  std::vector<int> year(static_cast<std::size_t>(slots));
  std::vector<int> index(static_cast<std::size_t>(slots));
  ardolin_season_layout(n, days.data(), &o, &slots, year.data(), index.data());
  const auto pixels = static_cast<std::int64_t>(table.rows);
  std::vector<double> out(static_cast<std::size_t>(pixels) * slots * ARDOLIN_SEASON_FIELDS);
  st = ardolin_season_run(pixels, n, values.data(), nullptr, days.data(), &o, slots, out.data(),
                          s.threads);
  if (st != 0) throw UserError(ardolin_season_status_text(st));

  std::string text = "id,season";
  for (int f = ARDOLIN_SEASON_SOS; f < ARDOLIN_SEASON_FIELDS; ++f) {
    text += ',';
    text += ardolin_season_field_name(f);
  }
  text += '\n';
  for (std::int64_t p = 0; p < pixels; ++p) {
    const std::string id = table.has_id ? table.ids[p] : std::to_string(p + 1);
    for (int k = 0; k < slots; ++k) {
      const double *m = &out[(static_cast<std::size_t>(p) * slots + k) * ARDOLIN_SEASON_FIELDS];
      text += quote_csv_field(id);
      text += ',';
      text += std::to_string(static_cast<int>(m[ARDOLIN_SEASON_YEAR]));
      if (index[k] > 0) text += "_" + std::to_string(index[k]);
      for (int f = ARDOLIN_SEASON_SOS; f < ARDOLIN_SEASON_FIELDS; ++f) {
        text += ',';
        text += number(m[f]);
      }
      text += '\n';
    }
  }
  const std::string partial = s.output + ".partial";
  write_file_durably(partial, text);
  rename_durably(partial, s.output);
  return 0;
}

}  // namespace

void add_season_command(CLI::App &app, Action &action) {
  auto settings = std::make_shared<SeasonSettings>();
  CLI::App *sub = app.add_subcommand(
      "season", "Growing seasons of each series and their phenology metrics (CSV in, CSV out)");
  SeasonSettings &s = *settings;
  sub->add_option("input", s.input, "CSV table, one series a row (an id column optional)")
      ->required();
  sub->add_option("-o,--output", s.output, "output CSV table: id, season, metrics")->required();
  sub->add_option("--dates", s.dates,
                  "date of each period: a list or a file (YYMMDD, YYYYMMDD or YYYY-MM-DD)")
      ->required();
  sub->add_option("--quality", s.quality, "CSV table of quality words, same shape as the input");
  sub->add_option("--mask", s.mask, "flags of the quality word that mask: cloud,water");
  sub->add_option("--model", s.model, "asymgauss or doublelogistic")
      ->check(CLI::IsMember({"asymgauss", "doublelogistic"}));
  sub->add_option("--seasons", s.seasons, "calendar or detect")
      ->check(CLI::IsMember({"calendar", "detect"}));
  sub->add_option("--season-start", s.season_start,
                  "day of the year a season year starts (182 in the southern hemisphere)")
      ->check(CLI::Range(1, 366));
  sub->add_option("--threshold", s.threshold, "sos/eos at base + threshold x amplitude")
      ->check(CLI::Range(0.0, 1.0));
  sub->add_option("--width-scale", s.width_scale, "width scale of the seeding grid search");
  sub->add_option("--min-valid", s.min_valid,
                  "least valid observations of a season (-1: a third of its periods)");
  sub->add_option("--scale", s.scale, "multiply every value by this (0.0001 for NDVI x 10000)");
  sub->add_option("--threads", s.threads, "threads (0: every core)");
  sub->add_flag("--overwrite", s.overwrite, "replace an existing output");
  sub->callback([settings, &action] { action = [settings] { return run_season(*settings); }; });
}

}  // namespace ardolin::cli
