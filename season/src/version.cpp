// The season layer's version: the one of its header, which the build checks
// against the project's version.
#include <ardolin/season_version.h>

#include <algorithm>
#include <cstring>
#include <string_view>

static_assert(std::string_view(ARDOLIN_SEASON_VERSION) == ARDOLIN_PROJECT_VERSION,
              "ARDOLIN_SEASON_VERSION in season_version.h differs from the project's version");

extern "C" const char *ardolin_season_version(void) { return ARDOLIN_SEASON_VERSION; }

extern "C" void ardolin_season_version_byref(char **text, const int *capacity) {
  if (text == nullptr || *text == nullptr || capacity == nullptr || *capacity <= 0) return;
  const std::size_t len =
      std::min(std::strlen(ARDOLIN_SEASON_VERSION), static_cast<std::size_t>(*capacity) - 1);
  std::memcpy(*text, ARDOLIN_SEASON_VERSION, len);
  (*text)[len] = '\0';
}
