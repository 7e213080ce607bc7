// The batch layer's version: the one of its header, which the build checks
// against the project's version and the core's version macros.
#include "ardolin/batch_version.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "ardolin/ardolin.h"

// Compares the batch header's version and the core's version macros with the project's while
// compiling, so a mismatch stops the build, and gives callers the text as a literal or copied into
// their buffer.
#define ARDOLIN_TEXT_OF(x) #x
// The extra step expands x before # quotes it; ARDOLIN_TEXT_OF alone would give the macro's name,
// not its number.
#define ARDOLIN_TEXT(x) ARDOLIN_TEXT_OF(x)

static_assert(std::string_view(ARDOLIN_BATCH_VERSION) == ARDOLIN_PROJECT_VERSION,
              "ARDOLIN_BATCH_VERSION in batch_version.h differs from the project's version");
static_assert(std::string_view(ARDOLIN_TEXT(ARDOLIN_VERSION_MAJOR) "." ARDOLIN_TEXT(
                  ARDOLIN_VERSION_MINOR) "." ARDOLIN_TEXT(ARDOLIN_VERSION_PATCH)) ==
                  ARDOLIN_PROJECT_VERSION,
              "the version macros of ardolin.h differ from the project's version");

extern "C" const char *ardolin_batch_version(void) { return ARDOLIN_BATCH_VERSION; }

extern "C" void ardolin_batch_version_byref(char **text, const int *capacity) {
  if (text == nullptr || *text == nullptr || capacity == nullptr || *capacity <= 0) return;
  // One place is kept for the terminator: a capacity of 4 takes at most 3 characters, a capacity
  // of 1 gives an empty string.
  const std::size_t len =
      std::min(std::strlen(ARDOLIN_BATCH_VERSION), static_cast<std::size_t>(*capacity) - 1);
  std::memcpy(*text, ARDOLIN_BATCH_VERSION, len);
  (*text)[len] = '\0';
}
