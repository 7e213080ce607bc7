// The batch layer's version: the library's, its header's and the project's
// agree, and the by-address variant writes it cut to the buffer it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ardolin/batch_version.h"

namespace {

TEST(Version, LibraryHeaderAndProjectAgree) {
  EXPECT_STREQ(ardolin_batch_version(), ARDOLIN_BATCH_VERSION);
  EXPECT_STREQ(ardolin_batch_version(), ARDOLIN_PROJECT_VERSION);
}

TEST(Version, ByAddressCutsToTheBuffer) {
  const std::string full = ardolin_batch_version();
  const int length = static_cast<int>(full.size());
  const std::pair<int, std::string> cases[] = {
      {64, full}, {length + 1, full}, {length, full.substr(0, full.size() - 1)}, {1, ""}};
  for (const auto &[capacity, want] : cases) {
    char buffer[80];
    std::memset(buffer, 'x', sizeof buffer);
    char *text = buffer;
    ardolin_batch_version_byref(&text, &capacity);
    EXPECT_EQ(std::string(buffer), want) << "capacity " << capacity;
    EXPECT_EQ(buffer[capacity], 'x') << "capacity " << capacity << ": wrote past the buffer";
  }
  char untouched[4] = {'a', 'b', 'c', '\0'};
  char *text = untouched;
  const int none = 0;
  ardolin_batch_version_byref(&text, &none);
  EXPECT_STREQ(untouched, "abc");
  ardolin_batch_version_byref(nullptr, &none);
  ardolin_batch_version_byref(&text, nullptr);
}

}  // namespace
