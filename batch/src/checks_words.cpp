/*
 * Turns a parameter's type, flags and limits into the English phrases that the checks put in their
 * messages. accepted_words chooses by type: named choices go through choice_names and either,
 * numbers through kind_words and limit_words. given_words builds on it to show how a host would
 * write the parameter. The functions keep no state; their text depends only on the arguments.
 */
#include "checks_words.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ardolin::batch::table {

namespace {

// The shortest text that reads back as v: "1", "0.5", "1001".
std::string number(double v) {
  // Seventeen significant digits are enough to restore any double, so the loop needs no more. 0.5
  // stops at one digit; 1001 needs four, since fewer print as 1e+03 and read back as 1000.
  char buffer[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    if (std::strtod(buffer, nullptr) == v) break;
  }
  return buffer;
}

// "a finite number", "an odd whole number".
std::string kind_words(const ardolin_batch_parameter &v) {
  // The order sets which word wins: a whole number is called so even when it is also flagged as
  // finite.
  const bool odd = (v.flags & ARDOLIN_PARAM_ODD) != 0;
  if (v.type == ARDOLIN_TYPE_INT) return odd ? "an odd whole number" : "a whole number";
  if ((v.flags & ARDOLIN_PARAM_FINITE) != 0) return "a finite number";
  return "a number";
}

// " from 1 to 1001", " > 0", " >= 1", "" when unbounded.
std::string limit_words(const ardolin_batch_parameter &v) {
  const bool low = v.min > -HUGE_VAL;
  const bool high = v.max < HUGE_VAL;
  const bool above = (v.flags & ARDOLIN_PARAM_ABOVE_MIN) != 0;
  const bool below = (v.flags & ARDOLIN_PARAM_BELOW_MAX) != 0;
  // "from .. to" is used only when both ends are included. Otherwise each limit gets its own sign:
  // an excluded minimum of 0 with an included maximum of 1 gives " > 0 and <= 1".
  if (low && high && !above && !below) return " from " + number(v.min) + " to " + number(v.max);
  std::string text;
  if (low) text += (above ? " > " : " >= ") + number(v.min);
  if (low && high) text += " and";
  if (high) text += (below ? " < " : " <= ") + number(v.max);
  return text;
}

}  // namespace

std::string either(std::vector<std::string> names) {
  const auto none = std::find(names.begin(), names.end(), "none");
  // Rotating moves "none" to the end and keeps the others in order: none, a, b becomes "a, b or
  // none".
  if (none != names.end()) std::rotate(none, none + 1, names.end());
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

std::string joined(const std::vector<std::string> &names, const char *sep) {
  std::string text;
  for (const std::string &n : names) text += (text.empty() ? "" : sep) + n;
  return text;
}

std::vector<std::string> choice_names(const Parameter &p) {
  std::vector<std::string> names;
  std::vector<int> seen;
  for (const auto &[name, value] : p.choice_list) {
    // The first name listed for a value is kept, and later names for the same value are dropped.
    if (std::find(seen.begin(), seen.end(), value) != seen.end()) continue;  // an alias
    seen.push_back(value);
    names.push_back(name);
  }
  return names;
}

std::string accepted_words(const Parameter &p) {
  const ardolin_batch_parameter &v = p.view;
  if (v.type == ARDOLIN_TYPE_CHOICE) return either(choice_names(p));
  if (v.type == ARDOLIN_TYPE_FLAGS) {
    // Each flag, or all of them: "cloud, water or cloud,water".
    std::vector<std::string> names = choice_names(p);
    // The combined form is added only when there are at least two flags to combine.
    if (names.size() > 1) names.push_back(joined(names, ","));
    return either(names);
  }
  if (v.type == ARDOLIN_TYPE_DOUBLES || v.type == ARDOLIN_TYPE_SERIES) return "a list of numbers";
  std::string text = kind_words(v);
  if ((v.flags & ARDOLIN_PARAM_NONZERO) != 0) text += " other than 0";
  return text + limit_words(v);
}

std::string given_words(const Parameter &p, int host) {
  const std::string &name = p.names[host];
  // Other hosts get the bare name. For the command, a parameter with named choices shows them in
  // place of its placeholder.
  if (host != ARDOLIN_HOST_COMMAND) return name;
  const int type = p.view.type;
  if (type == ARDOLIN_TYPE_CHOICE || type == ARDOLIN_TYPE_FLAGS) {
    return name + " " + accepted_words(p);
  }
  return p.metavar.empty() ? name : name + " " + p.metavar;
}

}  // namespace ardolin::batch::table
