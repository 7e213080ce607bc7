// A test-only kernel level: the baseline fast fits with the longest series
// they take lowered from 2^24 values to 24, so that a test reaches the
// fall-back to the straightforward fits with a short series.
#define ARDOLIN_KERNEL_NS short_limit
#define ARDOLIN_KERNEL_BYTES 16
#define ARDOLIN_KERNEL_LONGEST_FAST 24
#include "fitting/fast_fits.inc"
