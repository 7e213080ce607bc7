// The whole table as tab-separated text, for hosts that read it in one go
// (Python, R).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ardolin/operations.h"
#include "registry.hpp"

namespace ardolin::batch::table {

namespace {

// The shortest text that reads back as exactly v (inf, -inf, nan).
std::string number(double v) {
  // Room enough for the longest result, a sign, 17 digits, a point, an exponent such as e+308 and
  // the terminator.
  char buffer[32];
  // Tries precisions upwards and stops at the first that reads back equal: 0.1 needs one digit,
  // 1001 needs four, as fewer give 1e+03. Seventeen digits suffice for any double.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
    // NaN equals nothing, itself included, so v != v ends the loop for it.
    if (std::strtod(buffer, nullptr) == v || v != v) break;
  }
  return buffer;
}

// Fields are written unescaped, so a tab or newline inside one would break the line apart for the
// reader.
void line(std::string &text, std::initializer_list<std::string> fields) {
  bool first = true;
  for (const std::string &f : fields) {
    if (!first) text += '\t';
    text += f;
    first = false;
  }
  text += '\n';
}

void parameter_line(std::string &text, const Row &row, const Parameter &p) {
  const ardolin_batch_parameter &v = p.view;
  // Readers tell these fields apart by position alone, so their order is part of the format.
  line(text,
       {"parameter", row.kind, row.name, p.name, std::to_string(v.type), std::to_string(v.flags),
        std::to_string(v.alternative), number(v.default_value), number(v.min), number(v.max),
        std::to_string(v.status), std::to_string(v.field), std::to_string(v.extra_field), p.choices,
        p.metavar, p.names[0], p.names[1], p.names[2], p.help});
}

// The first word of each line gives its type. A row's parameters follow it directly, and the needs
// come after all rows.
std::string table_text() {
  const Registry &r = Registry::get();
  std::string text;
  for (int i = 0; i < r.rows(); ++i) {
    const Row &row = *r.row(i);
    line(text, {"row", row.kind, row.name, std::to_string(row.value), std::to_string(row.status),
                row.help});
    for (int k = 0; k < row.parameters.size(); ++k)
      parameter_line(text, row, *row.parameters.at(k));
  }
  for (int i = 0; i < r.needs(); ++i) {
    const Need &n = *r.need_at(i);
    const Row &row = *r.row(n.row);
    // Indices are turned into names, so readers need not count parameters.
    line(text, {"need", row.kind, row.name, row.parameters.at(n.parameter)->name,
                row.parameters.at(n.needed)->name});
  }
  for (int i = 0; i < r.statuses(); ++i) {
    const Status &s = *r.status_at(i);
    line(text, {"status", std::to_string(s.code), s.name, s.arguments, s.text});
  }
  for (int i = 0; i < r.layouts(); ++i) {
    const Layout &l = *r.layout_at(i);
    line(text, {"layout", l.structure, l.member, std::to_string(l.offset), std::to_string(l.size)});
  }
  return text;
}

void copy_cut(const char *text, std::size_t length, char *buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return;
  const std::size_t n = std::min(length, static_cast<std::size_t>(capacity) - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace

}  // namespace ardolin::batch::table

using ardolin::batch::table::copy_cut;

extern "C" {

int ardolin_batch_op_table_text(char *buffer, int capacity) {
  try {
    const std::string text = ardolin::batch::table::table_text();
    copy_cut(text.data(), text.size(), buffer, capacity);
    // The full length, even when the copy was cut: a call with a null buffer gives the size to
    // allocate, plus one for the terminator.
    return static_cast<int>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}

}  // extern "C"
