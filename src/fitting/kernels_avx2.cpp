// The fast fits at the avx2 level.
#define ARDOLIN_KERNEL_NS avx2
#define ARDOLIN_KERNEL_BYTES 32
#define ARDOLIN_KERNEL_TARGET "avx2"
#include "fitting/fast_fits.inc"
