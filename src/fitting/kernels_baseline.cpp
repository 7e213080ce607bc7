// The fast fits at the baseline level.
#define ARDOLIN_KERNEL_NS baseline
#define ARDOLIN_KERNEL_BYTES 16
#include "fitting/fast_fits.inc"
