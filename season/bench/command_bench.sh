#!/usr/bin/env bash
# The ardolin season command on a COLSxROWS stack of three years of 16-day
# composites (69 periods, tools/example/make_stack.py: noise, clouds, a
# nodata corner and a lake), clouds and water masked, asymmetric Gaussian:
# wall time, pixels and seasons per second, and the peak resident memory.
#
#   season/bench/command_bench.sh BUILD [SIZE=1000x1000] [THREADS=6]
set -euo pipefail
build=${1:?usage: command_bench.sh BUILD [SIZE] [THREADS]}
size=${2:-1000x1000}
threads=${3:-6}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/tools/example/make_stack.py" "$work" --size "$size" --periods 69 >/dev/null
start=$(date +%s.%N)
/usr/bin/time -f "%M" -o "$work/rss" "$build/tools/ardolin" season "$work/ndvi.tif" \
  --dates "$work/dates.txt" --quality "$work/quality.tif" --mask cloud,water \
  --threads "$threads" --quiet -o "$work/seasons.tif"
end=$(date +%s.%N)
pixels=$(( ${size%x*} * ${size#*x} ))
python3 - "$start" "$end" "$pixels" "$threads" "$(cat "$work/rss")" <<'PY'
import sys
start, end, pixels, threads, rss = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
t = end - start
print(f"ardolin season, {pixels} pixels x 69 periods (3 seasons each), {threads} threads: "
      f"{t:.1f} s, {pixels / t:,.0f} pixels/s, {3 * pixels / t / threads:,.0f} seasons/s per thread, "
      f"peak RSS {rss / 1024:.0f} MB")
PY
