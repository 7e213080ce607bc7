// A list parameter's values from the text a host was given: "1,2,1".
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "ardolin/operations.h"
#include "registry.hpp"

namespace {

// Blanks and tabs are the only spaces allowed around an item; a newline stays part of it and gets
// it refused.
bool is_space(char c) { return c == ' ' || c == '\t'; }

// One item, spaces around it left out, as a number: false when it is none.
bool read_number(const char *first, const char *last, double &v) {
  while (first < last && is_space(*first)) ++first;
  while (last > first && is_space(last[-1])) --last;
  // An empty item is no number, so "", "1,,2" and "1," are all refused.
  if (first == last) return false;
  // from_chars ignores the locale and stops at the first character it cannot use; only end == last
  // rules out a tail, as in "1x".
  const auto [end, ec] = std::from_chars(first, last, v);
  return ec == std::errc() && end == last;
}

int refuse(const std::string &text, int status, char *message, int capacity) {
  if (message != nullptr && capacity > 0) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
  }
  return status;
}

}  // namespace

extern "C" int ardolin_batch_op_list(int row, int index, const char *text, int host, double *values,
                                     int capacity, int *count, char *message,
                                     int message_capacity) {
  using ardolin::batch::table::Parameter;
  using ardolin::batch::table::Registry;
  // A null values is accepted when capacity is 0, for a call that only counts.
  if (text == nullptr || count == nullptr || host < 0 || host >= ARDOLIN_HOSTS ||
      (values == nullptr && capacity > 0)) {
    return ARDOLIN_BATCH_BAD_ARGUMENT;
  }
  try {
    const Parameter *p = Registry::get().parameter(row, index);
    if (p == nullptr || p->view.type != ARDOLIN_TYPE_DOUBLES) return ARDOLIN_BATCH_BAD_ARGUMENT;
    const std::string &word = p->names[host].empty() ? p->name : p->names[host];
    int n = 0;
    for (const char *item = text;; ++n) {
      const char *end = std::strchr(item, ',');
      if (end == nullptr) end = item + std::strlen(item);
      double v = 0;
      if (!read_number(item, end, v)) {
        // On this path *count stays unwritten, though earlier items may already be in values.
        return refuse(word + ": '" + std::string(item, end) + "' is not a number", p->view.status,
                      message, message_capacity);
      }
      // Items past capacity are still checked and counted: "1,2,1" with capacity 2 stores 1 and 2
      // and reports 3.
      if (n < capacity) values[n] = v;
      // Leaving here skips ++n, so n is the last item's index and the count is n + 1.
      if (*end == '\0') break;
      item = end + 1;
    }
    *count = n + 1;
    return ARDOLIN_BATCH_OK;
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}
