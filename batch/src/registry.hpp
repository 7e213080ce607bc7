// The table of operations as the batch layer holds it: rows with their
// parameters, statuses and the layouts of the structures hosts declare.
// Every list only grows: an entry is written in full, then published by a
// count stored with release order, so readers need no lock; writers take
// one.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ardolin/operations.h"

namespace ardolin::batch::table {

// Entries of one kind, appended and never moved or removed.
template <class T, int N>
class Slots {
 public:
  int size() const { return count_.load(std::memory_order_acquire); }
  const T *at(int i) const { return i >= 0 && i < size() ? items_[i] : nullptr; }
  T *at(int i) { return i >= 0 && i < size() ? items_[i] : nullptr; }
  // Under the writer's lock: -1 when full.
  int push(std::unique_ptr<T> item) {
    const int n = count_.load(std::memory_order_relaxed);
    if (n == N) return -1;
    items_[n] = item.release();
    count_.store(n + 1, std::memory_order_release);
    return n;
  }

 private:
  std::array<T *, N> items_{};
  std::atomic<int> count_{0};
};

struct Parameter {
  ardolin_batch_parameter view{};  // its texts point into the strings below
  std::string name, choices, metavar, help;
  std::array<std::string, ARDOLIN_HOSTS> names;
  std::vector<std::pair<std::string, int>> choice_list;  // choices, parsed
};

struct Row {
  std::string kind, name, help;
  int value = 0;
  int status = 0;
  Slots<Parameter, 64> parameters;
  int alternatives() const;  // the highest alternative of its parameters
};

// A relation of a row: its parameter at index parameter needs the one at
// index needed given with it.
struct Need {
  int row = 0;
  int parameter = 0;
  int needed = 0;
};

struct Status {
  int code = 0;
  std::string name, arguments, text;
};

struct Layout {
  std::string structure, member;
  int offset = 0;
  int size = 0;
};

class Registry {
 public:
  // The registry, with the batch layer's own rows in it.
  static Registry &get();

  int add_row(const char *kind, const char *name, int value, int status, const char *help);
  int add_parameter(int row, const ardolin_batch_parameter &p);
  int add_status(int code, const char *name, const char *arguments, const char *text);
  int add_layout(const char *structure, const char *member, int offset, int size);
  int add_need(int row, const char *parameter, const char *needed);

  int rows() const { return rows_.size(); }
  const Row *row(int i) const { return rows_.at(i); }
  int find(const char *kind, const char *name) const;
  int find_value(const char *kind, int value) const;
  const Parameter *parameter(int row, int index) const;
  const Status *status(int code) const;
  const Status *status(const char *name) const;
  int statuses() const { return statuses_.size(); }
  const Status *status_at(int i) const { return statuses_.at(i); }
  int layouts() const { return layouts_.size(); }
  const Layout *layout_at(int i) const { return layouts_.at(i); }
  int needs() const { return needs_.size(); }
  const Need *need_at(int i) const { return needs_.at(i); }

 private:
  Registry() = default;
  // The type a parameter name has in the rows that hold it, or -1.
  int type_of(const std::string &name) const;
  std::mutex lock_;
  Slots<Row, 512> rows_;
  Slots<Status, 256> statuses_;
  Slots<Layout, 256> layouts_;
  Slots<Need, 256> needs_;
};

// The batch layer's own rows, statuses and layouts (operations_builtin.cpp).
void add_builtin(Registry &r);

// Whether a text is fit for the table: not null, no tab and no line break.
bool plain_text(const char *s);

}  // namespace ardolin::batch::table
