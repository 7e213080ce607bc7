// The one kind of error the command reports as the user's to fix.
#pragma once

#include <stdexcept>

namespace ardolin::cli {

// A problem the user can fix, reported as one line and a non-zero exit.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace ardolin::cli
