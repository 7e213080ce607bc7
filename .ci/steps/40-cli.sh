#!/usr/bin/env bash
# The ardolin command of the release build (built here if the release
# workflow has not run): runs the README's first
# command (the bundled example stack, a pipeline run and a plot), the worked
# example on the real records when they are there (ARDOLIN_REAL_DATA_DIR,
# default ../shared/data/real beside the checkout), the installed command,
# and the benchmarks at a tiny size so that they cannot rot. The command's
# tests run with the rest of the suite in the release workflow.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=build/release
cmake --preset release -DARDOLIN_BUILD_TOOLS=ON -DARDOLIN_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target ardolin_command ardolin_cli_bench ardolin_output_bench

echo "-- bundled example"
tools/example/demo.sh "$build"
png="$build/example/pixel-10-10.png"
[ "$(head -c 4 "$png" | tail -c 3)" = "PNG" ] || { echo "no PNG plot at $png" >&2; exit 1; }

real=${ARDOLIN_REAL_DATA_DIR:-../shared/data/real}
if [ -d "$real" ]; then
  echo "-- worked example on the real records"
  out="$build/real"
  python3 tools/example/real_data.py "$real" "$out"
  "$build/tools/ardolin" pipeline "$out/mod13a1_ndvi.csv" --scale 0.0001 \
    --quality "$out/mod13a1_quality.csv" --mask cloud --filter bise --window 3 \
    --fit asymgauss --width-scale 0.3 -o "$out/mod13a1_fitted.csv" --overwrite
  "$build/tools/ardolin" plot "$out/mod13a1_ndvi.csv" --row 0 --scale 0.0001 \
    --quality "$out/mod13a1_quality.csv" --mask cloud --dates "$out/mod13a1_dates.csv" \
    --filter bise --window 3 --fit asymgauss --width-scale 0.1 -o "$out/AT-Neu_2001.png" --overwrite
  for model in asymgauss doublelogistic; do
    "$build/tools/ardolin" season "$out/mod13a1_sites_ndvi.csv" --dates "$out/mod13a1_sites_dates.csv" \
      --quality "$out/mod13a1_sites_quality.csv" --mask cloud --scale 0.0001 --model $model \
      -o "$out/seasons_$model.csv" --overwrite --quiet
    "$build/tools/ardolin" season "$out/gimms_portal_ndvi.csv" --dates "$out/gimms_portal_dates.csv" \
      --model $model -o "$out/portal_seasons_$model.csv" --overwrite --quiet
  done
else
  echo "-- no real records at $real: worked example skipped"
fi

echo "-- the installed command"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
"$prefix/bin/ardolin" --help >/dev/null
"$prefix/bin/ardolin" bise --window 3 "$build/example/ndvi.tif" -o "$prefix/bise.tif"
[ -s "$prefix/bise.tif" ] || { echo "the installed command wrote no output" >&2; exit 1; }

echo "-- scaling benchmark, tiny"
"$build/tools/bench/ardolin_cli_bench" --size=40x30x23 --threads=1,2

echo "-- output benchmark, tiny (it checks the output's bytes for one thread and every core)"
"$build/tools/bench/ardolin_output_bench" --size=40x30x23 --benchmark_repetitions=1
"$build/tools/bench/ardolin_output_bench" --size=40x30x23 --tiled --benchmark_repetitions=1
