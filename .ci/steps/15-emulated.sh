#!/usr/bin/env bash
# Runs the fit tests once on an emulated processor without AVX2 (qemu's
# user-mode emulator of a Westmere CPU), so that the library's own dispatch
# takes the baseline kernels, not a level forced by a test. The literal
# sweeps (*LiteralSearch*) stay out: emulated, they would take many
# minutes; the native runs cover them at every level.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=build/release
run() { qemu-x86_64 -cpu Westmere "$@"; }

# The processor as the emulator reports it must really lack AVX2.
out=$(run "$build/tests/fast_fits_test" --gtest_filter='-*LiteralSearch*')
printf '%s\n' "$out" | tail -n 3
printf '%s\n' "$out" | grep -q 'avx2 not supported here' ||
  { echo "the emulated processor reports AVX2: the baseline dispatch was not taken"; exit 1; }
for t in gauss_test asymgauss_test sigmoid_test; do
  run "$build/tests/$t" --gtest_brief=1
done
