/*
 * Turns command-line text into the settings that the run driver and the series operations take.
 * The add_ functions bind CLI11 options to fields of CommonOptions and SeriesParameters, so those
 * objects must outlive parsing. Afterwards read_options and run_options convert the shared fields,
 * while make_filter and make_fit look up a table row by name and fill a SeriesSettings from its
 * parameters. The table's checks judge the values, and their verdicts leave as exceptions. A
 * command then hands its operation to execute, which runs it and reports on stderr.
 */
#include <algorithm>
#include <cstdio>
#include <optional>

#include "commands.hpp"
#include "dates.hpp"
#include "threads.hpp"

namespace ardolin::cli {

namespace {
// The match is exact and case-sensitive, so "Yes" is refused. The option's name is passed in for
// the message alone.
Presence presence(const std::string &value, const char *option) {
  if (value == "auto") return Presence::automatic;
  if (value == "yes") return Presence::yes;
  if (value == "no") return Presence::no;
  throw UserError(std::string(option) + " must be auto, yes or no");
}

// A verdict of the table's checks as UserError.
void refuse(int status, const char *message) {
  // Running out of memory is not the user's mistake, so it leaves as bad_alloc and the message is
  // dropped.
  if (status == ARDOLIN_BATCH_NO_MEMORY) throw std::bad_alloc();
  if (status != ARDOLIN_BATCH_OK) throw UserError(message);
}

int steps_row() { return table_row("pipeline", "pipeline"); }

// The option of a step's parameter by the parameter's name, or null.
const TableOption *step_option(const CommonOptions &c, const char *name) {
  // Callers use the table's parameter name, which need not be the spelling on the command line.
  // The table translates it to the command's name, and that is what c.steps is searched by.
  const int row = steps_row();
  const int index = ardolin_batch_op_parameter_find(row, name);
  if (index < 0) return nullptr;
  return c.steps.find(ardolin_batch_op_parameter(row, index)->names[ARDOLIN_HOST_COMMAND]);
}

// The metadata of a raster that stands in for a step's default: GDAL's
// scale and offset.
const char *raster_metadata(const std::string &parameter) {
  // The table and the help text use different words here: the parameter add_offset is the raster's
  // "offset". A null result means that no metadata stands in for the parameter.
  if (parameter == "scale") return "scale";
  if (parameter == "add_offset") return "offset";
  return nullptr;
}

// The steps' options from the table's row (nodata, which the command reads
// from the raster, has none); where the raster's metadata gives the value,
// the help says so and the table's default comes after it.
void add_step_options(CLI::App &sub, CommonOptions &c) {
  const int row = steps_row();
  c.steps.add(sub, {row});
  for (const TableOption &o : c.steps.all()) {
    const ardolin_batch_parameter &p = *o.of(row);
    const char *metadata = raster_metadata(p.name);
    if (metadata == nullptr) continue;
    o.option->description(std::string(p.help) + " (default: the raster's " + metadata +
                          " metadata, else " + table_number(p.default_value) + ")");
    // The description now states the default itself, so the separate default text is emptied to
    // keep the help from showing a second one.
    o.option->default_str("");
  }
}
}  // namespace

// CLI11 keeps references to the fields of c, so c must stay in place until parsing is over. Text
// that differs for one command is changed afterwards through get_option, which needs the option to
// be registered here first.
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
  add_step_options(sub, c);
  sub.add_option("--dates", c.dates,
                 "Date of each period (YYMMDD, YYYYMMDD or YYYY-MM-DD): a comma-separated list "
                 "or a file, one per line");
  sub.add_option("--header", c.header,
                 "CSV header line: yes, no, or auto: the first line is a header when its first "
                 "field is not a number, or when it holds names only")
      ->capture_default_str();
  sub.add_option("--id", c.id, "CSV id column (first field): auto, yes or no")
      ->capture_default_str();
  // A plot writes no blocks and no raster, so it stops here. The fields below keep their initial
  // values and the options are unknown to that command.
  if (for_plot) return;
  sub.add_option("--threads", c.threads,
                 "Threads to use, 0 for every core; at most " + std::to_string(kMaxThreads))
      ->capture_default_str();
  sub.add_flag("--quiet", c.quiet, "No progress bar and no final line");
  sub.add_flag("--resume", c.resume, "Continue an interrupted run, redoing only unfinished blocks");
  sub.add_option("--format", c.format,
                 "GDAL format of raster outputs (default: like the input, GTiff for VRT)");
  sub.add_option("--co", c.creation, "GDAL creation option KEY=VALUE (repeatable)");
  sub.add_option("--output-type", c.output_type,
                 "GDAL data type of raster outputs (default Float64; Int16 for codes)");
  // The handles of these three options are kept because a number alone cannot tell a typed value
  // from the default. run_options asks each handle whether its option was given.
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

// An option that is not registered and one that was not given both come back as empty text, so
// callers need no separate test.
std::string step_text(const CommonOptions &c, const char *name) {
  const TableOption *o = step_option(c, name);
  return o != nullptr && o->given() ? o->text : std::string();
}

ReadOptions read_options(const CommonOptions &c) {
  ReadOptions r;
  char message[200];
  // The options given are first checked together against the pipeline row, before single values
  // are read. The message buffer is shared with the lambda below, which overwrites it on each
  // check.
  refuse(ardolin_batch_op_check("pipeline", "pipeline", c.steps.given().c_str(),
                                ARDOLIN_HOST_COMMAND, message, sizeof message),
         message);
  // A value given, judged by its parameter's limits.
  const auto value = [&](const char *name) -> std::optional<double> {
    const TableOption *o = step_option(c, name);
    // No value is different from the default value: an empty optional leaves room for the raster's
    // own metadata, as the help promises, where the table's default would hide it.
    if (o == nullptr || !o->given()) return std::nullopt;
    refuse(ardolin_batch_op_check_value_text(
               steps_row(), ardolin_batch_op_parameter_find(steps_row(), name), o->number(),
               ARDOLIN_HOST_COMMAND, message, sizeof message),
           message);
    return o->number();
  };
  r.scale = value("scale");
  r.offset = value("add_offset");
  r.csv.header = presence(c.header, "--header");
  r.csv.id_column = presence(c.id, "--id");
  return r;
}

// Builds the driver's options from the parsed fields and throws UserError on text that cannot be
// used. It must run after parsing, because it depends on the option counts.
RunOptions run_options(const CommonOptions &c) {
  RunOptions o;
  o.inputs = c.inputs;
  o.output = c.output;
  o.read = read_options(c);
  o.write.format = c.format;
  o.write.creation = c.creation;
  o.write.data_type = c.output_type;
  // A null handle counts as not given, which covers a CommonOptions whose output options were
  // never registered.
  const auto given = [](const CLI::Option *opt) { return opt != nullptr && opt->count() > 0; };
  // The write settings stay unset unless the user typed the option. The season command relies on
  // this: it fills in NaN when nodata is still unset.
  if (given(c.output_nodata_option)) o.write.nodata = c.output_nodata;
  if (given(c.output_scale_option)) o.write.scale = c.output_scale;
  if (given(c.output_offset_option)) o.write.offset = c.output_offset;
  o.quality = step_text(c, "quality");
  o.mask = parse_mask(step_text(c, "mask"));
  // The season command clears c.dates before calling this, because it has read the dates already
  // and sets the band names and the dates file itself.
  if (!c.dates.empty()) {
    DateRequest request;
    request.increasing = false;
    for (const double day : read_dates(c.dates, request).days) {
      // Both lists grow in step, so entry i of dates and entry i of band_names describe the same
      // period, once as a day number and once as an ISO date.
      o.dates.push_back(static_cast<int>(day));
      o.write.band_names.push_back(iso_date(day));
    }
    o.dates_file = dates_file(c.dates);
  }
  o.threads = c.threads;
  o.quiet = c.quiet;
  o.overwrite = c.overwrite;
  o.resume = c.resume;
  if (c.block_rows < 0) throw UserError("--block-rows must be at least 1");
  o.block_rows = c.block_rows;
  return o;
}

// Runs the operation and reports on stderr, leaving stdout untouched. Warnings are printed even
// with --quiet, which silences the resume and summary lines. The result is 0 whenever it returns,
// as failures travel as exceptions.
int execute(const Operation &op, const CommonOptions &c, const std::string &name) {
  const RunStats s = run(op, run_options(c));
  for (const std::string &w : s.warnings)
    std::fprintf(stderr, "ardolin %s: warning: %s\n", name.c_str(), w.c_str());
  if (!c.quiet) {
    // A run too short to measure has 0 seconds. It reports a rate of 0 instead of dividing by
    // zero.
    const double rate = s.seconds > 0 ? static_cast<double>(s.pixels) / s.seconds : 0.0;
    // blocks_done counts the blocks of this run alone. With 10 in total and 4 done now, the line
    // says that 6 of 10 were already done.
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

// An empty only registers the options of all filter rows, for commands where the filter is chosen
// by an option. A name limits them to that one row.
void add_filter_options(CLI::App &sub, SeriesParameters &p, const std::string &only) {
  p.options.add(sub, only.empty() ? table_rows("filter") : std::vector{table_row("filter", only)});
}

void add_fit_options(CLI::App &sub, SeriesParameters &p, const std::string &only) {
  p.options.add(sub, only.empty() ? table_rows("fit") : std::vector{table_row("fit", only)});
}

// The text already in value becomes the default shown, so it must be set before this call. No
// validator is attached here; an unknown name is refused later, by check_choices or make.
CLI::Option *add_choice_option(CLI::App &sub, const std::string &kind, std::string &value) {
  return sub.add_option("--" + kind, value, table_choices(kind))->capture_default_str();
}

namespace {

// Starting from the library's defaults means that pipeline fields which the chosen row does not
// touch still hold usable values.
SeriesSettings defaults(const std::string &name) {
  SeriesSettings s;
  ardolin_batch_pipeline_defaults(&s.pipeline);
  s.name = name;
  return s;
}

// The numbers of a list parameter, read by the table.
std::vector<double> list_values(int row, int index, const std::string &text) {
  // Items are separated by commas: no more of them than commas and one.
  std::vector<double> values(static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) +
                             1);
  int count = 0;
  char message[200];
  refuse(ardolin_batch_op_list(row, index, text.c_str(), ARDOLIN_HOST_COMMAND, values.data(),
                               static_cast<int>(values.size()), &count, message, sizeof message),
         message);
  // The buffer was sized from the commas, as an upper bound: "1,2,3" has two commas and gets three
  // slots. It is cut to the count the table reports.
  values.resize(static_cast<std::size_t>(count));
  return values;
}

// The value of a row's parameter: as given, else its default; a choice
// by its name.
double value_of(int row, int index, const TableOption *o) {
  const ardolin_batch_parameter &p = *ardolin_batch_op_parameter(row, index);
  // A default is returned as the table has it, without a check. This also covers a parameter whose
  // option this command did not register.
  if (o == nullptr || !o->given()) return p.default_value;
  if (p.type != ARDOLIN_TYPE_CHOICE) return o->number();
  int value = 0;
  char message[200];
  refuse(ardolin_batch_op_choice(row, index, o->text.c_str(), ARDOLIN_HOST_COMMAND, &value, message,
                                 sizeof message),
         message);
  return value;
}

// The values of the row's parameters into the settings: those with a field
// into the pipeline, a list into the coefficients; the values of the
// others (savgol's window and order, which make weights) are checked and
// come back, with the options that gave them (" --window 5 --order 2").
std::vector<double> take_values(int row, const SeriesParameters &p, SeriesSettings &s,
                                std::string &given) {
  // The values are indexed like the row's parameters, so an index from
  // ardolin_batch_op_parameter_find fits them directly. The slot of a list parameter stays 0.0,
  // since its numbers go to s.coefficients.
  const int count = ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS);
  std::vector<double> values(static_cast<std::size_t>(count), 0.0);
  for (int i = 0; i < count; ++i) {
    const ardolin_batch_parameter &q = *ardolin_batch_op_parameter(row, i);
    const TableOption *o = p.options.find(q.names[ARDOLIN_HOST_COMMAND]);
    if (q.type == ARDOLIN_TYPE_DOUBLES) {
      // The coefficients stay empty unless a list was given, and make uses that emptiness to
      // decide whether savgol weights must be computed.
      if (o != nullptr && o->given()) s.coefficients = list_values(row, i, o->text);
      continue;
    }
    values[static_cast<std::size_t>(i)] = value_of(row, i, o);
    if (q.field >= 0) {
      // Storing both judges the value and writes it at the field's place in the pipeline, so
      // defaults pass through here as well as typed values.
      const int status = ardolin_batch_op_store(row, i, values[i], &s.pipeline);
      if (status != ARDOLIN_BATCH_OK) {
        refuse_status(status, s.name + " " + q.names[ARDOLIN_HOST_COMMAND] +
                                  (o != nullptr ? " " + o->shown() : std::string()));
      }
    } else if (o != nullptr && o->given()) {
      given += " " + o->name + " " + o->shown();
    }
  }
  // The others against their limits, named together ("savgol --window 4
  // --order 2: window: ...").
  for (int i = 0; i < count; ++i) {
    const ardolin_batch_parameter &q = *ardolin_batch_op_parameter(row, i);
    const TableOption *o = p.options.find(q.names[ARDOLIN_HOST_COMMAND]);
    // This is a second loop because given must be complete before an error can quote it.
    // Parameters with a field were judged when stored, and untyped defaults are skipped.
    if (q.field >= 0 || q.type == ARDOLIN_TYPE_DOUBLES || o == nullptr || !o->given()) continue;
    const int status = ardolin_batch_op_check_value(row, i, values[static_cast<std::size_t>(i)]);
    if (status != ARDOLIN_BATCH_OK) refuse_status(status, s.name + given);
  }
  return values;
}

// Least-squares weights from savgol's window, order and position.
void savgol_weights(int row, const std::vector<double> &values, const std::string &given,
                    SeriesSettings &s) {
  // Looks a value up by the table's parameter name and drops any fraction. The name must exist in
  // the row, because the index found is used unchecked.
  const auto value = [&](const char *name) {
    return static_cast<int>(
        values[static_cast<std::size_t>(ardolin_batch_op_parameter_find(row, name))]);
  };
  const int window = value("window");
  const std::string what = s.name + given;
  // One weight per window slot; the batch layer refuses a window longer
  // than it computes weights for before writing any.
  constexpr int kLongestWindow = 1001;
  // The clamp keeps a bad window from becoming a huge allocation before it is judged: 5 gives 5
  // slots, -3 gives 1 and 5000 gives 1001. The call below still receives the window as typed.
  s.coefficients.assign(static_cast<std::size_t>(std::clamp(window, 1, kLongestWindow)), 0.0);
  const int status =
      ardolin_batch_savgol_coefficients(window, value("order"), value("at"), s.coefficients.data());
  if (status != ARDOLIN_BATCH_OK) refuse_status(status, what);
  // Each option was added to given with a space before it, and this drops the first one. Empty
  // text is kept apart because substr(1) on it would throw.
  s.weights_from = given.empty() ? given : given.substr(1);
}

// The operation of a row of kind, its parameters as given.
std::unique_ptr<SeriesOperation> make(const char *kind, const std::string &name,
                                      const SeriesParameters &p) {
  // A null operation means that the step is left out. Callers must expect it and pass it on to
  // code that accepts null.
  if (name == "none" || name.empty()) return nullptr;
  const int row = table_row(kind, name);
  if (row < 0) {  // unknown: the table's words for it
    char message[200];
    refuse(ardolin_batch_op_check(kind, name.c_str(), "", ARDOLIN_HOST_COMMAND, message,
                                  sizeof message),
           message);
  }
  SeriesSettings s = defaults(name);
  s.library_messages = p.library_messages;
  // The table's number for the row goes into either the filter or the fit field. The other keeps
  // its default, so each operation carries one step.
  const int value = ardolin_batch_op_number(row, ARDOLIN_OP_VALUE);
  (std::string(kind) == "filter" ? s.pipeline.filter : s.pipeline.fit) = value;
  std::string given;
  const std::vector<double> values = take_values(row, p, s, given);
  // Coefficients typed by the user win. Weights are derived from window, order and position when
  // none were given.
  if (name == "savgol" && s.coefficients.empty()) savgol_weights(row, values, given, s);
  return std::make_unique<SeriesOperation>(std::move(s));
}

}  // namespace

// Judges filter, fit and the options given as one combination, which make cannot do because it
// sees one row at a time. A comma joins the two lists when both have entries, so an empty one
// leaves no stray separator.
void check_choices(const std::string &filter, const std::string &fit, const SeriesParameters &p,
                   const CommonOptions &c) {
  std::string given = c.steps.given();
  if (!given.empty() && !p.options.given().empty()) given += ',';
  given += p.options.given();
  char message[200];
  refuse(ardolin_batch_pipeline_check(filter.c_str(), fit.c_str(), given.c_str(),
                                      ARDOLIN_HOST_COMMAND, message, sizeof message),
         message);
}

std::unique_ptr<SeriesOperation> make_filter(const std::string &name, const SeriesParameters &p) {
  return make("filter", name, p);
}

std::unique_ptr<SeriesOperation> make_fit(const std::string &name, const SeriesParameters &p) {
  return make("fit", name, p);
}

}  // namespace ardolin::cli
