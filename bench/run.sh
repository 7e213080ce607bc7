#!/usr/bin/env bash
# Builds the benchmark suite (Release, in build/bench unless
# ARDOLIN_BENCH_BUILD names another folder), runs it on one core
# (ARDOLIN_BENCH_CPU, default 0) and prints the table. Further arguments go
# to the benchmark program and override the defaults (five repetitions,
# medians). ARDOLIN_BENCH_CHECK=1 makes a missed target fail the run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ARDOLIN_BENCH_BUILD:-$root/build/bench}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DARDOLIN_BUILD_TESTS=OFF -DARDOLIN_BUILD_EXAMPLES=OFF \
  -DARDOLIN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target ardolin_bench -j "$(nproc)" >/dev/null

results=$(mktemp)
trap 'rm -f "$results"' EXIT
pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "${ARDOLIN_BENCH_CPU:-0}")
fi
"${pin[@]}" "$build/bench/ardolin_bench" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 \
  --benchmark_out="$results" --benchmark_out_format=json "$@" >&2

check=()
if [ "${ARDOLIN_BENCH_CHECK:-0}" = 1 ]; then
  check=(--check)
fi
python3 "$root/bench/table.py" "$results" "${check[@]}"
