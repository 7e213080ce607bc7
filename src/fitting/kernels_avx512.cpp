// The fast fits at the avx512 level.
#define ARDOLIN_KERNEL_NS avx512
#define ARDOLIN_KERNEL_BYTES 64
#define ARDOLIN_KERNEL_TARGET "avx512f,avx2"
#include "fitting/fast_fits.inc"
