// What a caller gave, judged by the table: unknown choices, parameters that
// do not apply, alternatives mixed, required parameters missing. Each
// verdict is a status with a one-line message in the host's own words.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ardolin/operations.h"
#include "checks_table.hpp"
#include "checks_words.hpp"
#include "registry.hpp"

namespace ardolin::batch::table {

namespace {

// A verdict starts as OK with no message, so returning {} means nothing was found at fault. give()
// turns it into the status and text of the C interface.
struct Verdict {
  int status = ARDOLIN_BATCH_OK;
  std::string message;
};

// Splits a comma-separated list. Spaces are dropped wherever they stand and empty words are
// skipped, so "a, b,,c" gives a, b and c; null gives no words at all.
std::vector<std::string> split(const char *given) {
  std::vector<std::string> words;
  std::string word;
  for (const char *c = given != nullptr ? given : "";; ++c) {
    // The terminator is handled like a comma, so the last word is stored before the loop ends.
    if (*c == ',' || *c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (*c == '\0') break;
    } else if (*c != ' ') {
      word += *c;
    }
  }
  return words;
}

// host indexes the names directly, so the entry points refuse a bad one first. An empty name marks
// a parameter this host cannot be asked for, and the checks below pass over it.
const std::string &host_name(const Parameter &p, int host) { return p.names[host]; }

// Looks for the parameter of row that this host calls word. The words come from split(), which
// yields no empty ones, so a parameter without a name for the host cannot match.
const Parameter *holds(const Row &row, const std::string &word, int host) {
  for (int i = 0; i < row.parameters.size(); ++i) {
    const Parameter *p = row.parameters.at(i);
    if (host_name(*p, host) == word) return p;
  }
  return nullptr;
}

bool is_given(const Parameter &p, const std::vector<std::string> &words, int host) {
  return !host_name(p, host).empty() &&
         std::find(words.begin(), words.end(), host_name(p, host)) != words.end();
}

// "--filter bise" for the command, "filter 'bise'" for Python and R.
std::string choice_words(const Row &row, int host) {
  if (host == ARDOLIN_HOST_COMMAND) return "--" + row.kind + " " + row.name;
  return row.kind + " '" + row.name + "'";
}

// Lists the names of the kind's rows and takes the status from the last of them. A kind without
// rows keeps BAD_ARGUMENT and an empty list.
Verdict unknown_choice(const std::string &kind, const std::string &name) {
  const Registry &r = Registry::get();
  std::vector<std::string> names;
  int status = ARDOLIN_BATCH_BAD_ARGUMENT;
  for (int i = 0; i < r.rows(); ++i) {
    if (r.row(i)->kind != kind) continue;
    names.push_back(r.row(i)->name);
    status = r.row(i)->status;
  }
  return {status, "unknown " + kind + " '" + name + "' (" + either(names) + ")"};
}

// A given word no chosen row takes: the first row that takes it says which
// choice would.
Verdict not_applicable(const std::string &word, const std::vector<const Row *> &chosen, int host) {
  const Registry &r = Registry::get();
  const Row *owner = nullptr;
  // The loop stops at the first owner, so when several rows take the word, table order decides
  // which kind the message speaks of.
  for (int i = 0; i < r.rows() && owner == nullptr; ++i) {
    if (holds(*r.row(i), word, host) != nullptr) owner = r.row(i);
  }
  if (owner == nullptr) {
    return {ARDOLIN_BATCH_UNKNOWN, word + " is not a parameter of any operation"};
  }
  // If a row of the owner's kind was chosen, the message names that choice. A chosen row whose
  // value is 0 counts as no choice, so the message falls through to "does not apply without a" and
  // the kind.
  for (const Row *c : chosen) {
    if (c->kind == owner->kind && c->value != 0) {
      return {ARDOLIN_BATCH_NOT_APPLICABLE, word + " does not apply to " + choice_words(*c, host)};
    }
  }
  return {ARDOLIN_BATCH_NOT_APPLICABLE, word + " does not apply without a " + owner->kind};
}

// The parameters of one alternative: "--window K with --order P".
std::string alternative_words(const Row &row, int k, int host, bool metavar, const char *joint) {
  // Gathers the required parameters of alternative k that have a name for this host. Alternative 0
  // stands for the parameters outside any alternative, which is how judge_row uses it. Optional
  // parameters are left out, and the placeholder is added for the command host alone.
  std::string text;
  for (int i = 0; i < row.parameters.size(); ++i) {
    const Parameter &p = *row.parameters.at(i);
    if (p.view.alternative != k || (p.view.flags & ARDOLIN_PARAM_REQUIRED) == 0) continue;
    if (host_name(p, host).empty()) continue;
    if (!text.empty()) text += joint;
    text += host_name(p, host);
    if (metavar && host == ARDOLIN_HOST_COMMAND && !p.metavar.empty()) text += " " + p.metavar;
  }
  return text;
}

// True when no required parameter of alternative k is missing from words. One without a name for
// this host does not count as missing, since the caller would have no way to give it.
bool complete(const Row &row, int k, const std::vector<std::string> &words, int host) {
  for (int i = 0; i < row.parameters.size(); ++i) {
    const Parameter &p = *row.parameters.at(i);
    const bool needed = p.view.alternative == k && (p.view.flags & ARDOLIN_PARAM_REQUIRED) != 0;
    if (needed && !host_name(p, host).empty() && !is_given(p, words, host)) return false;
  }
  return true;
}

// Unlike complete(), this counts optional parameters too: giving just an optional one of
// alternative k already selects that alternative.
bool touched(const Row &row, int k, const std::vector<std::string> &words, int host) {
  for (int i = 0; i < row.parameters.size(); ++i) {
    const Parameter &p = *row.parameters.at(i);
    if (p.view.alternative == k && is_given(p, words, host)) return true;
  }
  return false;
}

// A parameter given without one it needs: "--mask needs --quality FILE".
Verdict unmet_need(const Row &row, const std::vector<std::string> &words, int host) {
  const Registry &r = Registry::get();
  for (int i = 0; i < r.needs(); ++i) {
    const Need &n = *r.need_at(i);
    // Rows are compared by address, so row must be the registry's own object and not a copy. The
    // indices n.parameter and n.needed are positions within that same row.
    if (r.row(n.row) != &row) continue;
    const Parameter &p = *row.parameters.at(n.parameter);
    const Parameter &q = *row.parameters.at(n.needed);
    // The need binds only when p was given and q has a name for this host; the first unmet need in
    // table order is the one reported.
    if (is_given(p, words, host) && !host_name(q, host).empty() && !is_given(q, words, host)) {
      return {ARDOLIN_BATCH_MISSING, host_name(p, host) + " needs " + given_words(q, host)};
    }
  }
  return {};
}

// Alternatives mixed, then required parameters missing, then needs unmet,
// in one row.
Verdict judge_row(const Row &row, const std::vector<std::string> &words, int host) {
  // Alternatives are numbered from 1. The order of the tests matters: once a mix of alternatives
  // has been refused, used holds at most one entry, which the later test relies on.
  const int alternatives = row.alternatives();
  std::vector<int> used;
  for (int k = 1; k <= alternatives; ++k) {
    if (touched(row, k, words, host)) used.push_back(k);
  }
  // With alternatives 1 and 2 both touched, the text names the required parameters of each,
  // without placeholders: "takes either A with B or C, not both".
  if (used.size() > 1) {
    std::string text = row.name + " takes either ";
    for (std::size_t i = 0; i < used.size(); ++i) {
      text += (i > 0 ? " or " : "") + alternative_words(row, used[i], host, false, " with ");
    }
    return {ARDOLIN_BATCH_CONFLICT, text + ", not both"};
  }
  if (!complete(row, 0, words, host)) {
    return {ARDOLIN_BATCH_MISSING,
            row.name + " needs " + alternative_words(row, 0, host, true, " and ")};
  }
  // used.front() is read only when used is not empty, thanks to the short circuit. Whether no
  // alternative was begun or one was left half given, the message lists all the choices.
  if (alternatives > 0 && (used.empty() || !complete(row, used.front(), words, host))) {
    std::string text = row.name + " needs ";
    for (int k = 1; k <= alternatives; ++k) {
      text += (k > 1 ? ", or " : "") + alternative_words(row, k, host, true, " with ");
    }
    return {ARDOLIN_BATCH_MISSING, text};
  }
  return unmet_need(row, words, host);
}

// Words that no chosen row takes are reported first, in the order given; only then are the rows
// judged, in the order of chosen. A word shared by several chosen rows counts as given in each of
// them.
Verdict judge(const std::vector<const Row *> &chosen, const char *given, int host) {
  const std::vector<std::string> words = split(given);
  for (const std::string &w : words) {
    const bool taken = std::any_of(chosen.begin(), chosen.end(),
                                   [&](const Row *c) { return holds(*c, w, host) != nullptr; });
    if (!taken) return not_applicable(w, chosen, host);
  }
  for (const Row *c : chosen) {
    Verdict v = judge_row(*c, words, host);
    if (v.status != ARDOLIN_BATCH_OK) return v;
  }
  return {};
}

// The row of kind by name ("", null: none), or the verdict on an unknown one.
const Row *choose(const char *kind, const char *name, Verdict &v) {
  // A null or empty name looks up the row called "none". v is written only when the lookup fails,
  // so after a success it keeps what it held before.
  const std::string wanted = name == nullptr || *name == '\0' ? "none" : name;
  const Registry &r = Registry::get();
  const Row *row = r.row(r.find(kind, wanted.c_str()));
  if (row == nullptr) v = unknown_choice(kind, wanted);
  return row;
}

// Copies at most capacity - 1 bytes and always terminates the text, so a capacity of 8 leaves
// "unknown" from "unknown filter 'x'". An OK verdict writes an empty string. With a null message
// or no capacity, only the status is returned.
int give(const Verdict &v, char *message, int capacity) {
  if (message != nullptr && capacity > 0) {
    const std::size_t n = std::min(v.message.size(), static_cast<std::size_t>(capacity) - 1);
    std::memcpy(message, v.message.data(), n);
    message[n] = '\0';
  }
  return v.status;
}

bool bad_host(int host) { return host < 0 || host >= ARDOLIN_HOSTS; }

// The value of one choice's name, or null.
const int *value_of(const Parameter &p, const std::string &name) {
  // The returned pointer refers to the entry inside p.choice_list, so it is valid only as long as
  // p is.
  for (const auto &[choice, value] : p.choice_list) {
    if (choice == name) return &value;
  }
  return nullptr;
}

// Flags by their names, "cloud,water": their values or'ed.
int flags_value(const Parameter &p, const char *text, const std::string &word, int *value,
                char *message, int capacity) {
  // Repeated names change nothing, as the bits are or'ed: flags worth 1 and 4 give 5 in either
  // order. An empty text gives 0. *value is written only after every name has been recognised.
  int bits = 0;
  for (const std::string &name : split(text)) {
    const int *v = value_of(p, name);
    if (v == nullptr) {
      return give({ARDOLIN_BATCH_BAD_CHOICE, word + ": unknown flag '" + name + "' (known: " +
                                                 joined(choice_names(p), ", ") + ")"},
                  message, capacity);
    }
    bits |= *v;
  }
  *value = bits;
  return ARDOLIN_BATCH_OK;
}

}  // namespace

}  // namespace ardolin::batch::table

using ardolin::batch::table::Registry;
using ardolin::batch::table::Row;
using ardolin::batch::table::Verdict;

extern "C" {

int ardolin_batch_pipeline_check(const char *filter, const char *fit, const char *given, int host,
                                 char *message, int capacity) {
  using namespace ardolin::batch::table;
  // The host must be checked before anything else, because it is later used as an index into the
  // names of each parameter.
  if (bad_host(host)) return ARDOLIN_BATCH_BAD_ARGUMENT;
  // Building words and messages allocates memory; a failure becomes a status here, so that
  // std::bad_alloc does not pass into the calling C code.
  try {
    Verdict v;
    const Row *steps = choose("pipeline", "pipeline", v);
    const Row *f = choose("filter", filter, v);
    // The filter is looked up before the fit, so when both names are unknown the filter's verdict
    // is returned.
    if (f == nullptr) return give(v, message, capacity);
    const Row *t = choose("fit", fit, v);
    if (t == nullptr || steps == nullptr) return give(v, message, capacity);
    // The pipeline's own row goes first, so its missing parameters are reported before those of
    // the filter, and the filter's before those of the fit.
    return give(judge({steps, f, t}, given, host), message, capacity);
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

int ardolin_batch_op_check(const char *kind, const char *name, const char *given, int host,
                           char *message, int capacity) {
  using namespace ardolin::batch::table;
  // Only kind must not be null: a null name means "none" and a null given means that no parameters
  // were given.
  if (bad_host(host) || kind == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  try {
    Verdict v;
    const Row *row = choose(kind, name, v);
    if (row == nullptr) return give(v, message, capacity);
    return give(judge({row}, given, host), message, capacity);
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

int ardolin_batch_op_choice(int row, int index, const char *text, int host, int *value,
                            char *message, int capacity) {
  using namespace ardolin::batch::table;
  if (bad_host(host) || text == nullptr || value == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  try {
    const Parameter *p = Registry::get().parameter(row, index);
    // A parameter without named choices is a wrong call, not a wrong choice, so it returns without
    // a message.
    if (p == nullptr || p->choice_list.empty()) return ARDOLIN_BATCH_BAD_ARGUMENT;
    // The message uses the host's name for the parameter, or the table's own name when the host
    // has none.
    const std::string word = p->names[host].empty() ? p->name : p->names[host];
    if (p->view.type == ARDOLIN_TYPE_FLAGS)
      return flags_value(*p, text, word, value, message, capacity);
    // A CHOICE takes the whole text as one name, without split(), so spaces and commas in it
    // count. On a mismatch *value is left as it was.
    const int *v = value_of(*p, text);
    if (v != nullptr) {
      *value = *v;
      return ARDOLIN_BATCH_OK;
    }
    return give({ARDOLIN_BATCH_BAD_CHOICE,
                 word + " must be " + either(choice_names(*p)) + ", not '" + text + "'"},
                message, capacity);
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

int ardolin_batch_op_check_value_text(int row, int index, double value, int host, char *message,
                                      int capacity) {
  using namespace ardolin::batch::table;
  if (bad_host(host)) return ARDOLIN_BATCH_BAD_ARGUMENT;
  try {
    const Parameter *p = Registry::get().parameter(row, index);
    if (p == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
    const int status = check_number(p->view, value);
    // BAD_ARGUMENT means that the parameter cannot be judged as a number, such as a list. As with
    // OK, message is then not touched.
    if (status == ARDOLIN_BATCH_OK || status == ARDOLIN_BATCH_BAD_ARGUMENT) return status;
    const std::string word = p->names[host].empty() ? p->name : p->names[host];
    return give({status, word + " must be " + accepted_words(*p)}, message, capacity);
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

// The same judgement as the text form above, without a host or a message.
int ardolin_batch_op_check_value(int row, int index, double value) {
  try {
    const ardolin::batch::table::Parameter *p = Registry::get().parameter(row, index);
    if (p == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
    return ardolin::batch::table::check_number(p->view, value);
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

}  // extern "C"
