// The table of operations through the C interface: registering rows,
// parameters, statuses and layouts, and reading them back one field at a
// time. No exception leaves these calls.
#include <cmath>
#include <cstring>
#include <new>

#include "ardolin/operations.h"
#include "registry.hpp"

using ardolin::batch::table::Parameter;
using ardolin::batch::table::Registry;
using ardolin::batch::table::Row;

namespace {

// Runs f on the registry; memory that could not be had is NO_MEMORY.
template <class F>
int guarded(F f) {
  try {
    // Registry::get() is called inside the try, so whatever it throws becomes a status as well.
    // The int that f returns, be it an index, a count or a status, passes through unchanged.
    return f(Registry::get());
  } catch (const std::bad_alloc &) {
    return ARDOLIN_BATCH_NO_MEMORY;
  } catch (...) {
    return ARDOLIN_BATCH_BAD_ARGUMENT;
  }
}

// An exception becomes null, which the readers below test for anyway, so a failed lookup and a
// missing row look the same to them.
const Row *row_at(int row) {
  try {
    return Registry::get().row(row);
  } catch (...) {
    return nullptr;
  }
}

// The row is tested before its parameters are touched; callers get one null to check, whichever of
// the two lookups failed.
const Parameter *parameter_at(int row, int index) {
  const Row *r = row_at(row);
  return r != nullptr ? r->parameters.at(index) : nullptr;
}

}  // namespace

extern "C" {

int ardolin_batch_op_add(const char *kind, const char *name, int value, int status,
                         const char *help) {
  return guarded([&](Registry &r) { return r.add_row(kind, name, value, status, help); });
}

int ardolin_batch_op_add_parameter(int row, const ardolin_batch_parameter *p) {
  // Tested before the lambda, which dereferences p to pass it on by reference.
  if (p == nullptr) return ARDOLIN_BATCH_BAD_ARGUMENT;
  return guarded([&](Registry &r) { return r.add_parameter(row, *p); });
}

int ardolin_batch_op_add_need(int row, const char *parameter, const char *needed) {
  return guarded([&](Registry &r) { return r.add_need(row, parameter, needed); });
}

int ardolin_batch_add_status(int code, const char *name, const char *arguments, const char *text) {
  return guarded([&](Registry &r) { return r.add_status(code, name, arguments, text); });
}

int ardolin_batch_add_layout(const char *structure, const char *member, int offset, int size) {
  return guarded([&](Registry &r) { return r.add_layout(structure, member, offset, size); });
}

int ardolin_batch_op_count(void) {
  return guarded([](Registry &r) { return r.rows(); });
}

int ardolin_batch_op_find(const char *kind, const char *name) {
  return guarded([&](Registry &r) { return r.find(kind, name); });
}

int ardolin_batch_op_find_value(const char *kind, int value) {
  return guarded([&](Registry &r) { return r.find_value(kind, value); });
}

// The pointer leads into the row's own string, not a copy: the registry keeps ownership, and the
// caller must neither free it nor use it after that string changes.
const char *ardolin_batch_op_text(int row, int what) {
  const Row *r = row_at(row);
  if (r == nullptr) return nullptr;
  switch (what) {
    case ARDOLIN_OP_KIND:
      return r->kind.c_str();
    case ARDOLIN_OP_NAME:
      return r->name.c_str();
    case ARDOLIN_OP_HELP:
      return r->help.c_str();
    default:
      return nullptr;
  }
}

// 0 stands for a missing row and an unknown selector, but is also a real value, as for the
// "pipeline" row. A caller that must tell them apart has to know beforehand that the row exists.
int ardolin_batch_op_number(int row, int what) {
  const Row *r = row_at(row);
  if (r == nullptr) return 0;
  switch (what) {
    case ARDOLIN_OP_VALUE:
      return r->value;
    case ARDOLIN_OP_STATUS:
      return r->status;
    case ARDOLIN_OP_PARAMETERS:
      return r->parameters.size();
    default:
      return 0;
  }
}

// The view belongs to the registry's parameter, so the same ownership holds as for the row texts.
const ardolin_batch_parameter *ardolin_batch_op_parameter(int row, int index) {
  const Parameter *p = parameter_at(row, index);
  return p != nullptr ? &p->view : nullptr;
}

// Compares with the table's own name, not a host's word: on the savgol row "order" is found, while
// Python's "polyorder" gives -1.
int ardolin_batch_op_parameter_find(int row, const char *name) {
  const Row *r = row_at(row);
  if (r == nullptr || name == nullptr) return -1;
  for (int i = 0; i < r->parameters.size(); ++i) {
    if (r->parameters.at(i)->name == name) return i;
  }
  return -1;
}

const char *ardolin_batch_op_parameter_text(int row, int index, int what) {
  const Parameter *p = parameter_at(row, index);
  if (p == nullptr) return nullptr;
  switch (what) {
    case ARDOLIN_PARAM_TEXT_NAME:
      return p->view.name;
    case ARDOLIN_PARAM_TEXT_CHOICES:
      return p->view.choices;
    case ARDOLIN_PARAM_TEXT_METAVAR:
      return p->view.metavar;
    case ARDOLIN_PARAM_TEXT_HELP:
      return p->view.help;
    default:
      // The hosts' names take ARDOLIN_HOSTS selectors in a row, starting at
      // ARDOLIN_PARAM_TEXT_HOST. The range test keeps the subtraction below within the names
      // array.
      if (what >= ARDOLIN_PARAM_TEXT_HOST && what < ARDOLIN_PARAM_TEXT_HOST + ARDOLIN_HOSTS) {
        return p->view.names[what - ARDOLIN_PARAM_TEXT_HOST];
      }
      return nullptr;
  }
}

// Whole-number fields are widened to double so that one call serves them all. NaN marks a missing
// parameter or unknown selector, because 0 and -1 are real answers here: a field of -1 means no
// place in the structure.
double ardolin_batch_op_parameter_number(int row, int index, int what) {
  const Parameter *p = parameter_at(row, index);
  if (p == nullptr) return NAN;
  const ardolin_batch_parameter &v = p->view;
  switch (what) {
    case ARDOLIN_PARAM_TYPE:
      return v.type;
    case ARDOLIN_PARAM_FLAGS:
      return v.flags;
    case ARDOLIN_PARAM_ALTERNATIVE:
      return v.alternative;
    case ARDOLIN_PARAM_DEFAULT:
      return v.default_value;
    case ARDOLIN_PARAM_MIN:
      return v.min;
    case ARDOLIN_PARAM_MAX:
      return v.max;
    case ARDOLIN_PARAM_STATUS:
      return v.status;
    case ARDOLIN_PARAM_FIELD:
      return v.field;
    case ARDOLIN_PARAM_EXTRA_FIELD:
      return v.extra_field;
    default:
      return NAN;
  }
}

int ardolin_batch_layout(const char *structure, const char *member) {
  if (structure == nullptr) return -1;
  // A null member and an empty one both ask for the structure as a whole, which is registered
  // under the empty name.
  const std::string wanted = member != nullptr ? member : "";
  return guarded([&](Registry &r) {
    for (int i = 0; i < r.layouts(); ++i) {
      const auto *l = r.layout_at(i);
      if (l->structure == structure && l->member == wanted) {
        return wanted.empty() ? l->size : l->offset;
      }
    }
    // Not 0, since that is the valid offset of a first member.
    return -1;
  });
}

}  // extern "C"

extern "C" int ardolin_batch_op_store(int row, int index, double value, void *block) {
  const Parameter *p = parameter_at(row, index);
  // A negative field means the parameter has no place in the structure, as with gaps or order, so
  // there is nowhere to write.
  if (p == nullptr || block == nullptr || p->view.field < 0) return ARDOLIN_BATCH_BAD_ARGUMENT;
  char *at = static_cast<char *>(block) + p->view.field;
  switch (p->view.type) {
    case ARDOLIN_TYPE_DOUBLE:
      // The target is a byte offset into an untyped block; memcpy writes there without assuming a
      // type or an alignment.
      std::memcpy(at, &value, sizeof value);
      break;
    case ARDOLIN_TYPE_DOUBLES:
      // A list needs its values and their count, which a single number cannot supply.
      return ARDOLIN_BATCH_BAD_ARGUMENT;
    default: {
      // A whole number within the int range, or the parameter's refusal.
      if (!(value >= -2147483648.0 && value <= 2147483647.0) || value != std::floor(value)) {
        // NaN fails both comparisons and lands here, as do 3.5 and 2147483648. This has to come
        // before the cast, which is undefined for a double outside the int range. The parameter's
        // own min and max are not compared here.
        return p->view.status;
      }
      const int v = static_cast<int>(value);
      std::memcpy(at, &v, sizeof v);
    }
  }
  // A parameter without a default has a companion int that tells whether it was given: storing
  // nodata also sets has_nodata to 1. The flag is tested too because an extra field can mean
  // something else, such as the count of coefficients.
  if ((p->view.flags & ARDOLIN_PARAM_NO_DEFAULT) != 0 && p->view.extra_field >= 0) {
    const int set = 1;
    std::memcpy(static_cast<char *>(block) + p->view.extra_field, &set, sizeof set);
  }
  return ARDOLIN_BATCH_OK;
}
