// The fast fits at the baseline level.
#define ARDOLIN_KERNEL_NS baseline

#include "fitting/fast_fits.inc"
