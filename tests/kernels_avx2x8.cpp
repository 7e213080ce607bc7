// A test-only kernel level: the fast fits with 8-lane (64-byte) vectors
// under the avx2 target, which GCC's vector extensions split into pairs of
// 4-lane operations. It takes every lane-count-dependent path of the
// avx512 level (tails, padding of the ten-value and eight-lag groups) on a
// processor that has avx2 only.
// Its vectors never cross a call boundary the compiler does not see (all
// live in an anonymous namespace), so the note on their calling convention
// does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#define ARDOLIN_KERNEL_NS avx2x8
#define ARDOLIN_KERNEL_BYTES 64
#define ARDOLIN_KERNEL_TARGET "avx2"
#include "fitting/fast_fits.inc"
