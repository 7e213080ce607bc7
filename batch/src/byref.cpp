// By-address variants: every argument through a pointer and the status
// written into *status, for hosts that can pass nothing else (R's .C).
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "ardolin/batch.h"
#include "ardolin/operations.h"

namespace {

// A null pointer among the cells is a shape no call can take.
bool any_null(std::initializer_list<const void *> cells) {
  // Takes the cells as untyped addresses, so one list can mix int and double pointers. It tests
  // the pointers alone and reads nothing through them.
  for (const void *c : cells) {
    if (c == nullptr) return true;
  }
  return false;
}

}  // namespace

extern "C" {

// The null test has to come before the call: the conditional evaluates only the branch it picks,
// so *pixels and the other cells are read only once all of them are known to be there. in and out
// are not in the list because they are handed on as pointers, not read here.
void ardolin_batch_bise_byref(const int *pixels, const int *n, const double *in, const int *window,
                              double *out, const int *gaps, const int *threads, int *status) {
  // With no status cell there is nowhere to report a refusal, so the call does nothing and out
  // stays untouched.
  if (status == nullptr) return;
  *status = any_null({pixels, n, window, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_bise(*pixels, *n, in, *window, out, *gaps, *threads);
}

// A null threads is refused with BAD_ARGUMENT; the default thread count is asked for with a cell
// holding 0 or less.
void ardolin_batch_runavg_byref(const int *pixels, const int *n, const double *in,
                                const int *window, double *out, const int *gaps, const int *threads,
                                int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, window, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_runavg(*pixels, *n, in, *window, out, *gaps, *threads);
}

// coefficients is an array and goes on as a pointer, like in and out; its length count is a single
// value and must have a cell.
void ardolin_batch_savgol_byref(const int *pixels, const int *n, const double *in,
                                const double *coefficients, const int *count, double *out,
                                const int *gaps, const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, count, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_savgol(*pixels, *n, in, coefficients, *count, out, *gaps, *threads);
}

// width_scale and offset are single doubles read through their cells, while in and out are arrays.
// Adding a scalar argument means adding it to the null list as well as to the call.
void ardolin_batch_gauss_byref(const int *pixels, const int *n, const double *in,
                               const double *width_scale, const double *offset,
                               const int *min_valid, double *out, const int *gaps,
                               const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, width_scale, offset, min_valid, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_gauss(*pixels, *n, in, *width_scale, *offset, *min_valid, out,
                                      *gaps, *threads);
}

void ardolin_batch_asymgauss_byref(const int *pixels, const int *n, const double *in,
                                   const double *width_scale, const double *offset,
                                   const int *min_valid, double *out, const int *gaps,
                                   const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, width_scale, offset, min_valid, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_asymgauss(*pixels, *n, in, *width_scale, *offset, *min_valid, out,
                                          *gaps, *threads);
}

// baseline and amplitude have the same type and sit side by side, so swapping them in the call
// would still compile; keep the order of ardolin_batch_sigmoid.
void ardolin_batch_sigmoid_byref(const int *pixels, const int *n, const double *in,
                                 const double *baseline, const double *amplitude,
                                 const int *min_valid, double *out, const int *gaps,
                                 const int *threads, int *status) {
  if (status == nullptr) return;
  *status = any_null({pixels, n, baseline, amplitude, min_valid, gaps, threads})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_sigmoid(*pixels, *n, in, *baseline, *amplitude, *min_valid, out,
                                        *gaps, *threads);
}

// No series, gaps or threads here: the three scalars go by value and out is passed on for the
// weights.
void ardolin_batch_savgol_coefficients_byref(const int *window, const int *order,
                                             const int *position, double *out, int *status) {
  if (status == nullptr) return;
  *status = any_null({window, order, position})
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_savgol_coefficients(*window, *order, *position, out);
}

// Here status is an input, the code to look up, and the result goes only into the caller's buffer.
void ardolin_batch_status_text_byref(const int *status, char **text, const int *capacity) {
  // A capacity below 1 must leave here: there is no room even for the closing NUL, and the
  // subtraction below would wrap to a huge size_t for 0.
  if (status == nullptr || text == nullptr || *text == nullptr || capacity == nullptr ||
      *capacity < 1) {
    return;
  }
  const char *s = ardolin_batch_status_text(*status);
  const std::size_t room = static_cast<std::size_t>(*capacity) - 1;
  // Cuts the text to fit: with capacity 8 and a text of 20 characters, room is 7, so 7 characters
  // are copied and the NUL goes to index 7, the last byte.
  const std::size_t len = std::min(std::strlen(s), room);
  std::memcpy(*text, s, len);
  (*text)[len] = '\0';
}

// The table of operations.

void ardolin_batch_op_table_text_byref(char **text, const int *capacity, int *length) {
  // There is no status cell, so a null argument leaves *length as the caller set it.
  if (text == nullptr || capacity == nullptr || length == nullptr) return;
  *length = ardolin_batch_op_table_text(*text, *capacity);
}

void ardolin_batch_pipeline_check_byref(const char **filter, const char **fit, const char **given,
                                        const int *host, char **message, const int *capacity,
                                        int *status) {
  if (status == nullptr) return;
  // Only the outer cells are tested. *filter and *fit may themselves be null, which the check
  // takes as none.
  if (filter == nullptr || fit == nullptr || given == nullptr || host == nullptr ||
      message == nullptr || capacity == nullptr) {
    *status = ARDOLIN_BATCH_BAD_ARGUMENT;
    return;
  }
  *status = ardolin_batch_pipeline_check(*filter, *fit, *given, *host, *message, *capacity);
}

void ardolin_batch_op_check_byref(const char **kind, const char **name, const char **given,
                                  const int *host, char **message, const int *capacity,
                                  int *status) {
  if (status == nullptr) return;
  // On this path only *status is written; the message buffer keeps what it held.
  if (kind == nullptr || name == nullptr || given == nullptr || host == nullptr ||
      message == nullptr || capacity == nullptr) {
    *status = ARDOLIN_BATCH_BAD_ARGUMENT;
    return;
  }
  *status = ardolin_batch_op_check(*kind, *name, *given, *host, *message, *capacity);
}

// The caller must supply 7 texts, 6 ints and 3 numbers; the lengths cannot be checked from the
// pointers.
void ardolin_batch_op_add_parameter_byref(const int *row, const char **texts, const int *ints,
                                          const double *numbers, int *result) {
  if (result == nullptr) return;
  if (row == nullptr || texts == nullptr || ints == nullptr || numbers == nullptr) {
    *result = ARDOLIN_BATCH_BAD_ARGUMENT;
    return;
  }
  // Filled by position in the order of the struct's members, which is not the order of the arrays:
  // ints[3] (status) follows the three numbers, and texts[1] (choices) comes after ints[5]. A new
  // or moved member shifts every value after it. p may be a local because the table copies the
  // strings.
  const ardolin_batch_parameter p{
      texts[0], ints[0], ints[1], ints[2],  numbers[0], numbers[1], numbers[2],
      ints[3],  ints[4], ints[5], texts[1], texts[2],   texts[3],   {texts[4], texts[5], texts[6]}};
  *result = ardolin_batch_op_add_parameter(*row, &p);
}

void ardolin_batch_add_status_byref(const int *code, const char **name, const char **arguments,
                                    const char **text, int *result) {
  if (result == nullptr) return;
  *result = code == nullptr || name == nullptr || arguments == nullptr || text == nullptr
                ? ARDOLIN_BATCH_BAD_ARGUMENT
                : ardolin_batch_add_status(*code, *name, *arguments, *text);
}

void ardolin_batch_op_check_value_byref(const int *row, const int *index, const double *value,
                                        int *status) {
  if (status == nullptr) return;
  *status = any_null({row, index, value}) ? ARDOLIN_BATCH_BAD_ARGUMENT
                                          : ardolin_batch_op_check_value(*row, *index, *value);
}

// *result is a row index, so a null kind or name gives -1, the same answer as a row that is not
// there, instead of BAD_ARGUMENT.
void ardolin_batch_op_find_byref(const char **kind, const char **name, int *result) {
  if (result == nullptr) return;
  *result = kind == nullptr || name == nullptr ? -1 : ardolin_batch_op_find(*kind, *name);
}

}  // extern "C"
