#!/usr/bin/env bash
# Hardening: the concurrency and batch tests under ThreadSanitizer, the test
# programs under valgrind memcheck (no leak, no invalid access), and a short
# run of every fuzz harness under AddressSanitizer and UBSan, starting from
# the seed corpora in fuzz/corpus. Memcheck runs the release build's
# programs; the other two build in their own directories.
#
# Both parts run one program per core at a time, so their time falls with
# the core count: the fuzz harnesses share a wall-clock budget
# (ARDOLIN_FUZZ_BUDGET seconds, default 120), each getting at most
# ARDOLIN_FUZZ_SECONDS (default 20) and at least 5. Tests that sweep against
# the literal grid search (named *LiteralSearch* or *Sweep*) are left out of
# memcheck: they take many minutes under valgrind and run under ASan and
# LeakSanitizer in the asan workflow instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

jobs=$(nproc)
fuzz_cap=${ARDOLIN_FUZZ_SECONDS:-20}
fuzz_budget=${ARDOLIN_FUZZ_BUDGET:-120}
long_tests='*LiteralSearch*:*Sweep*'
memcheck_dir=build/release
fuzz_dir=build/hardening-fuzz

echo "-- ThreadSanitizer: concurrency and batch tests"
cmake --workflow --preset tsan

echo "-- valgrind memcheck over the test programs"
# The release build's test programs (built here if the release workflow has
# not run).
cmake --preset release >/dev/null
cmake --build "$memcheck_dir" -j "$jobs" >/dev/null
# Every GoogleTest program the suite runs, each once, except the one that
# replaces calloc (it hands blocks of libc's own allocator to valgrind's
# free) and the one that forks a child off a running thread pool, without
# the long sweeps.
programs=$(ctest --test-dir "$memcheck_dir" --show-only=json-v1 | python3 -c '
import json, os, sys
build = os.path.abspath(sys.argv[1])
seen = []
for test in json.load(sys.stdin)["tests"]:
    cmd = test.get("command") or [None]
    exe = cmd[0]
    # GoogleTest programs only (the command itself is a test program too,
    # of its --version, and takes no --gtest_filter).
    if not any(str(a).startswith("--gtest_filter") for a in cmd[1:]):
        continue
    if exe and exe.startswith(build + "/") and exe not in seen \
            and os.path.basename(exe) not in ("alloc_failure_test", "batch_fork_test"):
        seen.append(exe)
print("\n".join(seen))' "$memcheck_dir")
[ -n "$programs" ] || { echo "no test programs found for memcheck" >&2; exit 1; }
logs=$(mktemp -d)
memcheck() {
  local exe=$1 log
  log="$2/$(basename "$exe").log"
  if valgrind -q --error-exitcode=1 --leak-check=full --suppressions=.ci/valgrind.supp \
      --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible \
      "$exe" --gtest_filter="-$3" >"$log" 2>&1; then
    echo "memcheck clean: $(basename "$exe")"
  else
    echo "memcheck FAILED: $(basename "$exe")" >&2
    tail -n 60 "$log" >&2
    return 1
  fi
}
export -f memcheck
echo "$programs" | xargs -P "$jobs" -I{} bash -c 'memcheck "$@"' _ {} "$logs" "$long_tests"
rm -rf "$logs"

echo "-- fuzz harnesses"
cmake -S . -B "$fuzz_dir" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARDOLIN_BUILD_FUZZERS=ON \
  -DARDOLIN_BUILD_TESTS=OFF -DARDOLIN_BUILD_EXAMPLES=OFF \
  -DARDOLIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$fuzz_dir" --target fuzzers -j "$jobs" >/dev/null
harnesses=$(ls "$fuzz_dir"/fuzz/*_fuzz)
count=$(echo "$harnesses" | wc -l)
fuzz_seconds=$(( fuzz_budget * jobs / count ))
if (( fuzz_seconds > fuzz_cap )); then fuzz_seconds=$fuzz_cap; fi
if (( fuzz_seconds < 5 )); then fuzz_seconds=5; fi
echo "   $count harnesses on $jobs cores, ${fuzz_seconds}s each"
work=$(mktemp -d)
fuzz_one() {
  local exe=$1 work=$2 seconds=$3 name
  name=$(basename "$exe")
  if [ ! -d "fuzz/corpus/$name" ]; then
    echo "fuzz: no seed corpus fuzz/corpus/$name for $name" >&2
    return 1
  fi
  mkdir -p "$work/$name"
  # New inputs go to the scratch directory; the seed corpus is only read.
  if "$exe" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$work/$name/" "$work/$name" "fuzz/corpus/$name" \
      >"$work/$name.log" 2>&1; then
    echo "fuzz clean: $name, $(grep -m1 'stat::number_of_executed_units' "$work/$name.log" | awk '{print $2}') runs"
  else
    echo "fuzz FINDING: $name" >&2
    grep -v '^#' "$work/$name.log" | tail -n 60 >&2
    return 1
  fi
}
export -f fuzz_one
echo "$harnesses" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$@"' _ {} "$work" "$fuzz_seconds"
rm -rf "$work"
echo "-- hardening checks passed"
