// The registry of operations: adding and finding rows, parameters,
// statuses and layouts.
#include "registry.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "ardolin/batch.h"

namespace ardolin::batch::table {

namespace {

// The characters allowed leave out the comma and the equals sign as well as tabs and line breaks.
// Null and the empty string are refused, so a row, parameter or status that passes has a name to
// be found by.
bool plain_name(const char *s) {
  if (s == nullptr || *s == '\0') return false;
  for (const char *c = s; *c != '\0'; ++c) {
    const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                    (*c >= '0' && *c <= '9') || *c == '_' || *c == ' ';
    if (!ok) return false;
  }
  return true;
}

// "element=-1,centre=0" into its pairs; false when an item is malformed.
bool parse_choices(const std::string &text, std::vector<std::pair<std::string, int>> &out) {
  std::size_t start = 0;
  // The last item sets start to size + 1, which ends the loop. A trailing comma leaves start equal
  // to size instead, so one more, empty item is read and refused: "a=1," fails, while an empty
  // text passes with no pairs.
  while (!text.empty() && start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const std::size_t eq = item.find('=');
    if (eq == 0 || eq == std::string::npos) return false;
    char *last = nullptr;
    const long v = std::strtol(item.c_str() + eq + 1, &last, 10);
    // Both tests are needed: "a=1x" stops at the x, while "a=" reaches the end of the text without
    // having read a digit.
    if (*last != '\0' || last == item.c_str() + eq + 1) return false;
    out.emplace_back(item.substr(0, eq), static_cast<int>(v));
    start = end + 1;
  }
  return true;
}

// Takes the caller's texts over as owned strings, an absent optional one becoming empty. The name
// is copied without a null test, so acceptable must have passed first.
std::unique_ptr<Parameter> copy_parameter(const ardolin_batch_parameter &p) {
  auto q = std::make_unique<Parameter>();
  q->name = p.name;
  q->choices = p.choices != nullptr ? p.choices : "";
  q->metavar = p.metavar != nullptr ? p.metavar : "";
  q->help = p.help != nullptr ? p.help : "";
  for (int h = 0; h < ARDOLIN_HOSTS; ++h) q->names[h] = p.names[h] != nullptr ? p.names[h] : "";
  // The whole-struct copy brings the numbers over but also the caller's pointers; each text
  // pointer is then turned to the owned string. Those pointers hold only while the Parameter stays
  // at its address, which is why it lives on the heap and is never copied.
  q->view = p;
  q->view.name = q->name.c_str();
  q->view.choices = q->choices.c_str();
  q->view.metavar = q->metavar.c_str();
  q->view.help = q->help.c_str();
  for (int h = 0; h < ARDOLIN_HOSTS; ++h) q->view.names[h] = q->names[h].c_str();
  return q;
}

bool acceptable(const ardolin_batch_parameter &p) {
  if (!plain_name(p.name) || p.type < ARDOLIN_TYPE_INT || p.type > ARDOLIN_TYPE_SERIES)
    return false;
  for (const char *s : {p.choices, p.metavar, p.help, p.names[0], p.names[1], p.names[2]}) {
    if (s != nullptr && !plain_text(s)) return false;
  }
  const bool named = p.type == ARDOLIN_TYPE_CHOICE || p.type == ARDOLIN_TYPE_FLAGS;
  // Choices must be present for the choice and flags types and absent for the others; either
  // mismatch is refused. An alternative below 0 is refused too, so Row::alternatives can start its
  // maximum at 0.
  return named == (p.choices != nullptr && *p.choices != '\0') && p.alternative >= 0;
}

}  // namespace

// Unlike plain_name, this accepts an empty text.
bool plain_text(const char *s) { return s != nullptr && std::strpbrk(s, "\t\n\r") == nullptr; }

int Row::alternatives() const {
  int most = 0;
  for (int i = 0; i < parameters.size(); ++i) {
    most = std::max(most, parameters.at(i)->view.alternative);
  }
  return most;
}

Registry &Registry::get() {
  // Never destroyed: a host's thread may read the table while the process
  // ends.
  static Registry *const registry = [] {
    auto *r = new Registry();
    // The new registry is handed over directly because a call to get() from inside add_builtin
    // would re-enter the initialisation of this static.
    add_builtin(*r);
    return r;
  }();
  return *registry;
}

// Returns the row's index. Adding the same kind, name and value again gives the index already held
// and leaves the first help and status in place.
int Registry::add_row(const char *kind, const char *name, int value, int status, const char *help) {
  if (!plain_name(kind) || !plain_name(name) || !plain_text(help)) {
    return ARDOLIN_BATCH_BAD_ARGUMENT;
  }
  // Held from the search to the push, so two writers cannot both find a name free and add it
  // twice. The find functions take no lock themselves and can be called under it.
  const std::lock_guard<std::mutex> hold(lock_);
  const int same_name = find(kind, name);
  const int same_value = find_value(kind, value);
  if (same_name >= 0 || same_value >= 0) {
    // With name "a" and value 1 at row 4, adding "a" with 1 finds 4 and 4 and returns 4; "a" with
    // 2 finds 4 and -1 and is refused.
    return same_name == same_value ? same_name : ARDOLIN_BATCH_BAD_ARGUMENT;
  }
  auto row = std::make_unique<Row>();
  row->kind = kind;
  row->name = name;
  row->help = help;
  row->value = value;
  row->status = status;
  const int at = rows_.push(std::move(row));
  return at >= 0 ? at : ARDOLIN_BATCH_BAD_ARGUMENT;
}

// The first match is enough, as add_parameter keeps one type per name across all rows.
int Registry::type_of(const std::string &name) const {
  for (int r = 0; r < rows_.size(); ++r) {
    const Row *row = rows_.at(r);
    for (int i = 0; i < row->parameters.size(); ++i) {
      if (row->parameters.at(i)->name == name) return row->parameters.at(i)->view.type;
    }
  }
  return -1;
}

int Registry::add_parameter(int row, const ardolin_batch_parameter &p) {
  if (!acceptable(p)) return ARDOLIN_BATCH_BAD_ARGUMENT;
  auto q = copy_parameter(p);
  // Copying and parsing are done before the lock is taken, so other writers do not wait for them.
  if (!parse_choices(q->choices, q->choice_list)) return ARDOLIN_BATCH_BAD_ARGUMENT;
  const std::lock_guard<std::mutex> hold(lock_);
  Row *r = rows_.at(row);
  if (r == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  const int type = type_of(q->name);
  if (type >= 0 && type != p.type) return ARDOLIN_BATCH_BAD_ARGUMENT;
  for (int i = 0; i < r->parameters.size(); ++i) {
    // A repeated name is an error here, even with identical contents, whereas add_row accepts an
    // identical row.
    if (r->parameters.at(i)->name == q->name) return ARDOLIN_BATCH_BAD_ARGUMENT;
  }
  const int at = r->parameters.push(std::move(q));
  return at >= 0 ? at : ARDOLIN_BATCH_BAD_ARGUMENT;
}

int Registry::add_status(int code, const char *name, const char *arguments, const char *text) {
  if (!plain_name(name) || !plain_text(arguments) || !plain_text(text)) {
    return ARDOLIN_BATCH_BAD_ARGUMENT;
  }
  const std::lock_guard<std::mutex> hold(lock_);
  // The code is looked up first: a known code succeeds and keeps its first name and texts,
  // whatever the new ones are. A new code under a name already taken is refused.
  if (status(code) != nullptr) return ARDOLIN_BATCH_OK;
  if (status(name) != nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  auto s = std::make_unique<Status>();
  s->code = code;
  s->name = name;
  s->arguments = arguments;
  s->text = text;
  return statuses_.push(std::move(s)) >= 0 ? ARDOLIN_BATCH_OK : ARDOLIN_BATCH_BAD_ARGUMENT;
}

int Registry::add_layout(const char *structure, const char *member, int offset, int size) {
  // The member has only to be plain text, so it may be empty or hold punctuation that a
  // structure's name may not.
  if (!plain_name(structure) || !plain_text(member) || offset < 0 || size < 1) {
    return ARDOLIN_BATCH_BAD_ARGUMENT;
  }
  const std::lock_guard<std::mutex> hold(lock_);
  for (int i = 0; i < layouts_.size(); ++i) {
    const Layout *l = layouts_.at(i);
    if (l->structure == structure && l->member == member) return ARDOLIN_BATCH_BAD_ARGUMENT;
  }
  auto l = std::make_unique<Layout>();
  l->structure = structure;
  l->member = member;
  l->offset = offset;
  l->size = size;
  return layouts_.push(std::move(l)) >= 0 ? ARDOLIN_BATCH_OK : ARDOLIN_BATCH_BAD_ARGUMENT;
}

// Both parameters must already be in the row, so needs are added after them. They are stored as
// indices, which stay right because entries never move.
int Registry::add_need(int row, const char *parameter, const char *needed) {
  if (parameter == nullptr || needed == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  const std::lock_guard<std::mutex> hold(lock_);
  const Row *r = rows_.at(row);
  if (r == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  const auto index = [r](const char *name) {
    for (int i = 0; i < r->parameters.size(); ++i) {
      if (r->parameters.at(i)->name == name) return i;
    }
    return -1;
  };
  const int p = index(parameter);
  const int q = index(needed);
  if (p < 0 || q < 0 || p == q) return ARDOLIN_BATCH_BAD_ARGUMENT;
  for (int i = 0; i < needs_.size(); ++i) {
    const Need *n = needs_.at(i);
    // A need already recorded gives back its index, so repeating the call adds nothing.
    if (n->row == row && n->parameter == p && n->needed == q) return i;
  }
  auto n = std::make_unique<Need>();
  n->row = row;
  n->parameter = p;
  n->needed = q;
  const int at = needs_.push(std::move(n));
  return at >= 0 ? at : ARDOLIN_BATCH_BAD_ARGUMENT;
}

int Registry::find(const char *kind, const char *name) const {
  if (kind == nullptr || name == nullptr) return -1;
  const std::string_view k(kind);
  const std::string_view n(name);
  // The count is read once; rows published during the search are not looked at.
  const int count = rows_.size();
  for (int r = 0; r < count; ++r) {
    const Row *row = rows_.at(r);
    if (row->kind == k && row->name == n) return r;
  }
  return -1;
}

// Every check of a call looks its rows up here: the value first, the kind
// compared as a view.
int Registry::find_value(const char *kind, int value) const {
  // Different kinds may share a value, so both must match; add_row lets each pair of kind and
  // value stand for one row at most.
  if (kind == nullptr) return -1;
  const std::string_view k(kind);
  const int count = rows_.size();
  for (int r = 0; r < count; ++r) {
    const Row *row = rows_.at(r);
    if (row->value == value && row->kind == k) return r;
  }
  return -1;
}

const Parameter *Registry::parameter(int row, int index) const {
  // An index out of range gives null at either step, so the -1 of a failed find can be passed in
  // as the row.
  const Row *r = rows_.at(row);
  return r != nullptr ? r->parameters.at(index) : nullptr;
}

const Status *Registry::status(int code) const {
  for (int i = 0; i < statuses_.size(); ++i) {
    if (statuses_.at(i)->code == code) return statuses_.at(i);
  }
  return nullptr;
}

const Status *Registry::status(const char *name) const {
  // Comparing a std::string with a null pointer is undefined, hence the test before the loop.
  if (name == nullptr) return nullptr;
  for (int i = 0; i < statuses_.size(); ++i) {
    if (statuses_.at(i)->name == name) return statuses_.at(i);
  }
  return nullptr;
}

}  // namespace ardolin::batch::table
