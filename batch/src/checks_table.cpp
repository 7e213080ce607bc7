// Values against the table's limits, for a structure's fields or for one
// value a host holds.
#include "checks_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace ardolin::batch::table {

namespace {

// field is a byte offset into block. Copying the bytes avoids reading through a cast pointer, so
// the offset needs no particular alignment.
int read_int(const void *block, int field) {
  int v = 0;
  std::memcpy(&v, static_cast<const char *>(block) + field, sizeof v);
  return v;
}

double read_double(const void *block, int field) {
  double v = 0;
  std::memcpy(&v, static_cast<const char *>(block) + field, sizeof v);
  return v;
}

// Copies the pointer stored in the block, not the numbers it points to; these stay with the
// caller.
const double *read_pointer(const void *block, int field) {
  const double *v = nullptr;
  std::memcpy(&v, static_cast<const char *>(block) + field, sizeof v);
  return v;
}

// An infinite limit means no limit on that side, and the flags make a limit exclusive. The
// comparisons are phrased so that NaN fails against any finite limit; with both sides open it
// passes, and check_number relies on its other tests.
bool within(const ardolin_batch_parameter &p, double v) {
  if (p.min > -HUGE_VAL && !((p.flags & ARDOLIN_PARAM_ABOVE_MIN) != 0 ? v > p.min : v >= p.min)) {
    return false;
  }
  return !(p.max < HUGE_VAL) || ((p.flags & ARDOLIN_PARAM_BELOW_MAX) != 0 ? v < p.max : v <= p.max);
}

bool among_choices(const ardolin_batch_parameter &p, double v) {
  // NaN fails the first comparison and infinities the second, so the cast to long below only sees
  // whole numbers in the range of int.
  if (v != std::floor(v) || std::fabs(v) > 2147483647.0) return false;
  const long value = static_cast<long>(v);
  long all = 0;
  bool found = false;
  // Walks a text of the form "name=1,other=4". strtol stops after the digits, at the comma or the
  // terminator, which gives the start of the next item.
  const char *c = p.choices;
  while (c != nullptr && *c != '\0') {
    const char *eq = std::strchr(c, '=');
    if (eq == nullptr) break;
    char *end = nullptr;
    const long item = std::strtol(eq + 1, &end, 10);
    all |= item;
    found = found || item == value;
    c = *end == ',' ? end + 1 : end;
  }
  // A CHOICE must equal one item. FLAGS may combine them: with items 1 and 4, the values 0, 1, 4
  // and 5 pass, while 2 has a bit outside the union and is refused.
  return p.type == ARDOLIN_TYPE_CHOICE ? found : (value & ~all) == 0;
}

}  // namespace

int check_number(const ardolin_batch_parameter &p, double v) {
  const int refuse = p.status;
  if (p.type == ARDOLIN_TYPE_CHOICE || p.type == ARDOLIN_TYPE_FLAGS) {
    return among_choices(p, v) ? ARDOLIN_BATCH_OK : refuse;
  }
  // A list has no single number to judge, so this reports a wrong call and not the parameter's own
  // status.
  if (p.type == ARDOLIN_TYPE_DOUBLES) return ARDOLIN_BATCH_BAD_ARGUMENT;
  if ((p.flags & ARDOLIN_PARAM_FINITE) != 0 && !std::isfinite(v)) return refuse;
  // Written as a negated condition so that NaN, which fails both comparisons, is refused even
  // without the FINITE flag.
  if (p.type == ARDOLIN_TYPE_INT && !(v == std::floor(v) && std::fabs(v) <= 2147483647.0)) {
    return refuse;
  }
  if ((p.flags & ARDOLIN_PARAM_NONZERO) != 0 && v == 0) return refuse;
  // The remainder keeps the sign of v, so comparing with 0 also works below zero: -3 gives -1 and
  // counts as odd.
  if ((p.flags & ARDOLIN_PARAM_ODD) != 0 && std::fmod(v, 2.0) == 0) return refuse;
  return within(p, v) ? ARDOLIN_BATCH_OK : refuse;
}

int check_list(const ardolin_batch_parameter &p, const double *values, int count, int n) {
  const int refuse = p.status;
  // The minimum and maximum limit the length of the list, not the values in it.
  if (values == nullptr || !within(p, count)) return refuse;
  if ((p.flags & ARDOLIN_PARAM_ODD) != 0 && count % 2 == 0) return refuse;
  // At most 2n - 1 values: a series of 5 admits a list of 9. The product is formed in long long,
  // as 2 * n could overflow an int.
  if ((p.flags & ARDOLIN_PARAM_SPAN) != 0 && count > 2 * static_cast<long long>(n) - 1) {
    return refuse;
  }
  if ((p.flags & ARDOLIN_PARAM_FINITE) != 0) {
    for (int i = 0; i < count; ++i) {
      if (!std::isfinite(values[i])) return refuse;
    }
  }
  return ARDOLIN_BATCH_OK;
}

int check_values(const Row &row, const void *block, int n) {
  const int count = row.parameters.size();
  for (int i = 0; i < count; ++i) {
    const ardolin_batch_parameter &p = row.parameters.at(i)->view;
    // A negative offset marks a parameter that has no place in the block.
    if (p.field < 0) continue;
    // For a parameter without a default, the integer at extra_field tells whether it was set; 0
    // skips the check. For a DOUBLES parameter that integer is the length read below, so an empty
    // list without a default passes unchecked.
    const bool set_only = (p.flags & ARDOLIN_PARAM_NO_DEFAULT) != 0 && p.extra_field >= 0;
    if (set_only && read_int(block, p.extra_field) == 0) continue;
    int status = ARDOLIN_BATCH_OK;
    switch (p.type) {
      case ARDOLIN_TYPE_DOUBLE:
        status = check_number(p, read_double(block, p.field));
        break;
      case ARDOLIN_TYPE_DOUBLES:
        status = check_list(p, read_pointer(block, p.field), read_int(block, p.extra_field), n);
        break;
      // The remaining types are read as int, which a double holds exactly.
      default:
        status = check_number(p, read_int(block, p.field));
        break;
    }
    if (status != ARDOLIN_BATCH_OK) return status;
  }
  return ARDOLIN_BATCH_OK;
}

int check_choice(const char *kind, int value, const void *block, int n) {
  const Registry &r = Registry::get();
  const Row *row = r.row(r.find_value(kind, value));
  // An unknown value makes row null, and the loop below then finds a status to report for the
  // kind.
  if (row != nullptr) return check_values(*row, block, n);
  // The kind's status: that of any of its rows.
  for (int i = 0; i < r.rows(); ++i) {
    if (r.row(i)->kind == kind) return r.row(i)->status;
  }
  return ARDOLIN_BATCH_BAD_ARGUMENT;
}

void store_defaults(std::initializer_list<const char *> kinds, void *block) {
  const Registry &r = Registry::get();
  // Holds the offsets already filled, across all the kinds, so block must be the one structure
  // that they all describe. The first row with a default for a field wins; a parameter skipped for
  // having none does not claim the field.
  std::vector<int> done;
  for (const char *kind : kinds) {
    for (int i = 0; i < r.rows(); ++i) {
      const Row &row = *r.row(i);
      if (row.kind != kind) continue;
      for (int k = 0; k < row.parameters.size(); ++k) {
        const ardolin_batch_parameter &p = row.parameters.at(k)->view;
        const bool none =
            (p.flags & ARDOLIN_PARAM_NO_DEFAULT) != 0 || p.type == ARDOLIN_TYPE_DOUBLES;
        if (p.field < 0 || none || std::find(done.begin(), done.end(), p.field) != done.end()) {
          continue;
        }
        done.push_back(p.field);
        ardolin_batch_op_store(i, k, p.default_value, block);
      }
    }
  }
}

}  // namespace ardolin::batch::table

// An unknown row or a null block gives BAD_ARGUMENT, before any offset is applied to the block.
extern "C" int ardolin_batch_op_check_values(int row, const void *block, int n) {
  try {
    const ardolin::batch::table::Row *r = ardolin::batch::table::Registry::get().row(row);
    if (r == nullptr || block == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
    return ardolin::batch::table::check_values(*r, block, n);
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  }
}
