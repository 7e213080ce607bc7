// The command's options for the parameters of the batch layer's table of
// operations, built from the table at run time: names, help, defaults and
// the values given, so that a parameter added to a row is an option of
// every subcommand that takes the row, without an edit here.
#pragma once

#include <CLI/CLI.hpp>

#include <deque>
#include <string>
#include <vector>

#include "ardolin/operations.h"

namespace ardolin::cli {

// A row of the table by kind and name, -1 when there is none.
int table_row(const std::string &kind, const std::string &name);
// The rows of a kind, in the table's order.
std::vector<int> table_rows(const std::string &kind);
// "bise, runavg, savgol or none": the names of a kind's rows, none last.
std::string table_choices(const std::string &kind);
// The shortest text that reads back as exactly v: "1", "0.1".
std::string table_number(double v);
// A row's help and how it is given: "Gaussian fit: --width-scale S --offset O".
std::string table_usage(int row);

// One option: the parameter of each row it stands for, and its value.
struct TableOption {
  std::string name;  // as the command spells it: --window
  int type = ARDOLIN_TYPE_INT;
  std::vector<std::pair<int, int>> parameters;  // (row, index) of each row taking it
  int int_value = 0;
  double double_value = 0.0;
  std::string text;  // lists and choices, as given
  CLI::Option *option = nullptr;

  bool given() const { return option != nullptr && option->count() > 0; }
  // The value as a number (INT, DOUBLE), as the command shows it in messages.
  double number() const { return type == ARDOLIN_TYPE_INT ? int_value : double_value; }
  std::string shown() const;
  // The parameter of row, or null when it does not take this option.
  const ardolin_batch_parameter *of(int row) const;
};

// The options of the rows a subcommand takes, one per command name.
class TableOptions {
 public:
  // Adds an option for every parameter of rows that the command takes (of
  // those named in only, when only is not empty); one option for a name
  // several rows share.
  void add(CLI::App &sub, const std::vector<int> &rows, const std::vector<std::string> &only = {});
  // The option of a command name (--window), or null.
  const TableOption *find(const std::string &name) const;
  // The options given, as the table's checks take them: "--window,--order".
  std::string given() const;
  const std::deque<TableOption> &all() const { return options_; }

 private:
  std::deque<TableOption> options_;  // CLI11 writes into them: never moved
};

}  // namespace ardolin::cli
