#!/usr/bin/env bash
# Builds the benchmark suite and runs each benchmark once, briefly, at the
# short lengths, so that it cannot rot: a failed setup or a fast fit that
# differs from the straightforward one fails the step. Then the Python peer
# benchmark, in its quick form, against the same build. Timings this short
# are not measurements; targets are not checked here.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=build/ci-bench
ARDOLIN_BENCH_BUILD=$build bash bench/run.sh \
  --benchmark_repetitions=1 --benchmark_min_time=0.01 \
  --benchmark_filter='/(23|36)$'
cmake --build "$build" --target ardolin_batch -j "$(nproc)" >/dev/null
ARDOLIN_LIBRARY_DIR="$build/src:$build/batch" /usr/bin/python3 bench/peers.py --quick
