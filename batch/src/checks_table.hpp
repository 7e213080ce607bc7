// Checks that read the table of operations: the values a structure holds
// for a row's parameters, one value against a parameter's limits.
#pragma once

#include <initializer_list>

#include "registry.hpp"

namespace ardolin::batch::table {

// OK or the parameter's status for a number (INT, DOUBLE, CHOICE, FLAGS).
int check_number(const ardolin_batch_parameter &p, double v);

// OK or the parameter's status for a list of count values (DOUBLES) for
// series of n values.
int check_list(const ardolin_batch_parameter &p, const double *values, int count, int n);

// Every parameter of row that lives in block, in the row's order: OK or
// the first one's status.
int check_values(const Row &row, const void *block, int n);

// The row of kind chosen by value in block, checked: the kind's status
// when there is none (an unknown filter code), else check_values.
int check_choice(const char *kind, int value, const void *block, int n);

// Stores in block the default of every parameter, of the rows of the kinds
// named, that lives in it and has one (the first row's, for a field that
// several rows share).
void store_defaults(std::initializer_list<const char *> kinds, void *block);

}  // namespace ardolin::batch::table
