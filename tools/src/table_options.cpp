/*
 * Turns rows of the batch operation table into command-line options and help text. add() walks the
 * parameters of the given rows, merges those with the same command name into one TableOption, then
 * binds each new one to the CLI11 subcommand with its default and combined help. Parsed values
 * land in the TableOption, where shown() prints them and of() leads back to a row's own parameter.
 * Other functions here read the same table for lookups, lists of names and usage lines.
 */
#include "table_options.hpp"

#include <algorithm>
#include <charconv>

namespace ardolin::cli {

namespace {

std::string text(int row, int what) {
  const char *t = ardolin_batch_op_text(row, what);
  return t != nullptr ? t : "";
}

// The name of a choice's value: "element" for -1.
std::string choice_name(const std::string &choices, double value) {
  // The list holds comma-separated name=number items, compared as text: with "a=0,b=1" and value
  // 1, table_number gives "1" and the second item yields "b". An item written "b=1.0" would not
  // match.
  std::size_t start = 0;
  while (start < choices.size()) {
    std::size_t end = choices.find(',', start);
    if (end == std::string::npos) end = choices.size();
    const std::string item = choices.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (eq != std::string::npos && item.substr(eq + 1) == table_number(value)) {
      return item.substr(0, eq);
    }
    start = end + 1;
  }
  return "";
}

std::string placeholder(const ardolin_batch_parameter &p) {
  switch (p.type) {
    case ARDOLIN_TYPE_INT:
      return "INT";
    case ARDOLIN_TYPE_DOUBLE:
      return "FLOAT";
    case ARDOLIN_TYPE_DOUBLES:
      return "LIST";
    case ARDOLIN_TYPE_SERIES:  // the command reads an array from a file
      return "FILE";
    default:
      return "TEXT";
  }
}

// The help of an option several rows take: each row's help once, with the
// rows it is theirs for when the subcommand takes more than one row.
std::string help_of(const TableOption &o, bool several) {
  std::vector<std::pair<std::string, std::string>> helps;  // help, rows
  for (const auto &[row, index] : o.parameters) {
    const std::string help = ardolin_batch_op_parameter(row, index)->help;
    // Rows with identical help share one entry: if rows x and y agree and z differs, the result is
    // "help1 (x, y); help2 (z)".
    auto same =
        std::find_if(helps.begin(), helps.end(), [&](const auto &h) { return h.first == help; });
    if (same == helps.end()) {
      helps.emplace_back(help, text(row, ARDOLIN_OP_NAME));
    } else {
      same->second += ", " + text(row, ARDOLIN_OP_NAME);
    }
  }
  std::string out;
  for (const auto &[help, rows] : helps) {
    if (!out.empty()) out += "; ";
    out += several ? help + " (" + rows + ")" : help;
  }
  return out;
}

// The option's storage, its default and its help in the subcommand.
void bind(CLI::App &sub, TableOption &o, bool several) {
  // The first row that takes the option supplies the default and placeholder for them all. The
  // default is hidden if even one row requires the parameter or has no default.
  const ardolin_batch_parameter &p = *o.of(o.parameters.front().first);
  bool show_default = true;
  for (const auto &[row, index] : o.parameters) {
    const int flags = ardolin_batch_op_parameter(row, index)->flags;
    if ((flags & (ARDOLIN_PARAM_REQUIRED | ARDOLIN_PARAM_NO_DEFAULT)) != 0) show_default = false;
  }
  const std::string help = help_of(o, several);
  if (o.type == ARDOLIN_TYPE_INT) {
    // CLI11 keeps a reference to the variable given here and writes to it while parsing, so o must
    // stay at the same address until then.
    o.int_value = static_cast<int>(p.default_value);
    o.option = sub.add_option(o.name, o.int_value, help);
  } else if (o.type == ARDOLIN_TYPE_DOUBLE) {
    o.double_value = p.default_value;
    o.option = sub.add_option(o.name, o.double_value, help);
  } else {
    if (o.type == ARDOLIN_TYPE_CHOICE) o.text = choice_name(p.choices, p.default_value);
    o.option = sub.add_option(o.name, o.text, help);
    show_default = show_default && !o.text.empty();
  }
  o.option->type_name(placeholder(p));
  if (show_default) o.option->capture_default_str();
}

}  // namespace

std::string table_number(double v) {
  // Without a format, to_chars writes the shortest text that reads back as the same double, such
  // as 0.5 or 3.
  char buffer[40];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

int table_row(const std::string &kind, const std::string &name) {
  return ardolin_batch_op_find(kind.c_str(), name.c_str());
}

std::vector<int> table_rows(const std::string &kind) {
  std::vector<int> rows;
  for (int r = 0; r < ardolin_batch_op_count(); ++r) {
    if (text(r, ARDOLIN_OP_KIND) == kind) rows.push_back(r);
  }
  return rows;
}

std::string table_choices(const std::string &kind) {
  std::vector<std::string> names;
  for (int r : table_rows(kind)) names.push_back(text(r, ARDOLIN_OP_NAME));
  // Moves "none" to the end and keeps the others in table order: none, x, y becomes "x, y or
  // none".
  const auto none = std::find(names.begin(), names.end(), "none");
  if (none != names.end()) std::rotate(none, none + 1, names.end());
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

std::string table_usage(int row) {
  std::string usage;
  const int count = ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS);
  int alternative = -1;
  for (int i = 0; i < count; ++i) {
    const ardolin_batch_parameter &p = *ardolin_batch_op_parameter(row, i);
    const std::string name = p.names[ARDOLIN_HOST_COMMAND];
    // Skips parameters without a command name, and optional ones that belong to an alternative.
    if (name.empty() || (p.alternative > 0 && (p.flags & ARDOLIN_PARAM_REQUIRED) == 0)) continue;
    // Here alternative still holds the number of the last parameter shown: 1 then 2 gives "--a or
    // --b", while 1 then 1, or 0 then 1, is joined by a space.
    if (!usage.empty()) usage += p.alternative != alternative && alternative > 0 ? " or " : " ";
    alternative = p.alternative;
    usage += name;
    if (*p.metavar != '\0') usage += std::string(" ") + p.metavar;
  }
  const std::string help = text(row, ARDOLIN_OP_HELP);
  return usage.empty() ? help : help + ": " + usage;
}

std::string TableOption::shown() const {
  if (type == ARDOLIN_TYPE_INT) return std::to_string(int_value);
  if (type == ARDOLIN_TYPE_DOUBLE) return table_number(double_value);
  return text;
}

// Null when the row does not take this option.
const ardolin_batch_parameter *TableOption::of(int row) const {
  for (const auto &[r, index] : parameters) {
    if (r == row) return ardolin_batch_op_parameter(r, index);
  }
  return nullptr;
}

void TableOptions::add(CLI::App &sub, const std::vector<int> &rows,
                       const std::vector<std::string> &only) {
  const std::size_t first = options_.size();
  for (int row : rows) {
    for (int i = 0; i < ardolin_batch_op_number(row, ARDOLIN_OP_PARAMETERS); ++i) {
      const ardolin_batch_parameter &p = *ardolin_batch_op_parameter(row, i);
      const std::string name = p.names[ARDOLIN_HOST_COMMAND];
      if (name.empty()) continue;
      if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) continue;
      // The first row to name an option fixes its type; later rows with that name just add their
      // row and index.
      auto same = std::find_if(options_.begin(), options_.end(),
                               [&](const TableOption &o) { return o.name == name; });
      if (same == options_.end()) {
        same = options_.emplace(options_.end());
        same->name = name;
        same->type = p.type;
      }
      same->parameters.emplace_back(row, i);
    }
  }
  // Binding waits until all rows are merged, since the help and the shown default depend on each
  // of them. Starting at first keeps options of an earlier call from being registered again.
  for (std::size_t k = first; k < options_.size(); ++k) bind(sub, options_[k], rows.size() > 1);
}

const TableOption *TableOptions::find(const std::string &name) const {
  for (const TableOption &o : options_) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

std::string TableOptions::given() const {
  std::string out;
  for (const TableOption &o : options_) {
    if (!o.given()) continue;
    if (!out.empty()) out += ',';
    out += o.name;
  }
  return out;
}

}  // namespace ardolin::cli
