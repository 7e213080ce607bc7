// The series of a run: each cut into seasons and each season fitted, on the
// batch layer's pool.
#pragma once

#include <cstdint>

#include <ardolin/season.h>

#include "windows.hpp"

namespace ardolin::season {

// The series of a run, checked by the caller.
struct Stack {
  int64_t pixels = 0;
  int n = 0;                        // periods of a series
  const double *values = nullptr;   // pixels x n
  const double *weights = nullptr;  // pixels x n in [0, 1], or null for all 1
  const double *days = nullptr;     // n day numbers, strictly increasing
};

// Every season of every series into out (pixels x layout.slots() x
// ARDOLIN_SEASON_FIELDS), on threads threads of the batch layer's pool (its
// meaning of threads: <= 0 for one per core, at most 256). Each series is
// computed from its own data alone, so the results are the same bits for
// any thread count. Returns ARDOLIN_BATCH_OK or ARDOLIN_BATCH_NO_MEMORY;
// throws std::bad_alloc only before any series is computed.
int run_stack(const Stack &stack, const ardolin_season_options &o, const Layout &layout,
              double *out, int threads);

}  // namespace ardolin::season
