#!/usr/bin/env bash
# Real hosts against an installed tree: installs the release build (built
# here if the release workflow has not run) with cmake --install into a
# scratch prefix, then runs
# the Python tests against the package that install put there, against the
# package pip installs from ./python into a venv, and the R test against the
# installed library; finally tiny runs of the scaling benchmarks.
# (The release workflow already ran the same tests against the build tree.)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
repo=$PWD
py=/usr/bin/python3   # Debian's interpreter: Debian's numpy/xarray/dask serve it
build=$repo/build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The real records, where the Python tests look for them.
export ARDOLIN_REAL_DATA=${ARDOLIN_REAL_DATA_DIR:-$repo/../shared/data/real}

cmake --preset release -DARDOLIN_BUILD_PYTHON=ON -DARDOLIN_BUILD_BENCHMARKS=ON \
  -DPython3_EXECUTABLE=$py >/dev/null
cmake --build "$build" -j "$(nproc)" --target ardolin ardolin_batch batch_bench
# Only the parts these hosts use.
for component in runtime development python; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
libdir=$prefix/lib
pythondir=$(find "$prefix" -type d -name dist-packages | head -n 1)
[ -n "$pythondir" ] && [ -f "$pythondir/ardolin/_installed.py" ] || {
  echo "cmake --install did not install the Python package" >&2; exit 1; }

run_tests() {  # the package under test must be the one named in $1
  local expect=$1; shift
  (cd "$work" && env -u ARDOLIN_LIBRARY_DIR "$@" -c \
    "import ardolin, sys; p = ardolin.__file__; print('testing', p, ardolin.library_paths()); sys.exit(not p.startswith('$expect'))")
  (cd "$work" && env -u ARDOLIN_LIBRARY_DIR "$@" -m pytest -q -p no:cacheprovider "$repo/python/tests")
}

echo "-- Python package installed by cmake --install (finds its libraries by itself)"
PYTHONPATH=$pythondir PYTHONDONTWRITEBYTECODE=1 run_tests "$pythondir" "$py"

echo "-- Python package installed by pip into a venv"
$py -m venv --system-site-packages "$work/venv"
cp -r python "$work/source"   # pip builds in the source folder: keep ours clean
"$work/venv/bin/python" -m pip install -q --no-build-isolation --no-index "$work/source"
ARDOLIN_LIBRARY_DIR=$libdir PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider --rootdir "$work" "$repo/python/tests"
(cd "$work" && ARDOLIN_LIBRARY_DIR=$libdir "$work/venv/bin/python" -c \
  "import ardolin, sys; sys.exit(not ardolin.__file__.startswith('$work/venv'))")

echo "-- R against the installed library"
Rscript --vanilla bindings/r/test_ardolin.R "$libdir/libardolin_batch.so.0.2" bindings/r

echo "-- Python scaling benchmark (tiny; the README has real figures)"
(cd "$work" && PYTHONPATH=$pythondir $py "$repo/python/bench/scaling.py" \
  --pixels 20000 --fit-pixels 200 --max-threads 2 --repeat 1)

echo "-- Python per-call benchmark (tiny; the README has real figures)"
(cd "$work" && PYTHONPATH=$pythondir $py "$repo/python/bench/per_call.py" --calls 200 --repeat 1)

echo "-- batch layer benchmark (tiny)"
ARDOLIN_BENCH_PIXELS=20000 ARDOLIN_BENCH_FIT_PIXELS=200 \
  "$build/batch/batch_bench" --benchmark_min_time=0.01
