// SIGINT and SIGTERM during a run: caught while a SignalGuard lives, so that
// the run ends between two blocks with the finished ones kept; a second
// signal ends it at once (the handler is reset by the first).
#pragma once

#include <signal.h>

namespace ardolin::cli {

class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard &) = delete;
  SignalGuard &operator=(const SignalGuard &) = delete;
  // The signal caught since the guard was made, 0 for none; safe on any
  // thread.
  static int caught();

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace ardolin::cli
