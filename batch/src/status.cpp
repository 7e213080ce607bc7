// Statuses: their texts, names and codes, as the table of operations holds
// them (operations_builtin.cpp, and the rows' layers for their own).
#include "ardolin/batch.h"
#include "ardolin/operations.h"
#include "registry.hpp"

using ardolin::batch::table::Registry;
using ardolin::batch::table::Status;

extern "C" {

const char *ardolin_batch_status_text(int status) {
  try {
    const Status *s = Registry::get().status(status);
    if (s != nullptr) return s->text.c_str();
  } catch (...) {  // the table could not be made
  }
  return "status: not a status of the ardolin batch layer";
}

int ardolin_batch_status_code(const char *name) {
  try {
    const Status *s = Registry::get().status(name);
    return s != nullptr ? s->code : 1;
  } catch (...) {
    return 1;
  }
}

const char *ardolin_batch_status_name(int status) {
  try {
    const Status *s = Registry::get().status(status);
    return s != nullptr ? s->name.c_str() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
