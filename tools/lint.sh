#!/usr/bin/env bash
# The tree's lint, as CI runs it (.ci/steps/05-lint.sh): every C and C++
# file and every Python file git knows (tracked, or new and not ignored; the
# fuzz corpora left out) through
#   format  clang-format-14 --dry-run --Werror with .clang-format,
#   tidy    clang-tidy-14 --warnings-as-errors='*' with .clang-tidy,
#   python  pyflakes3 (Debian's python3-pyflakes),
#   includes  tools/include_cycles.py: the quoted includes of the libraries'
#           and the command's sources form no circle.
# Any finding fails the run. With no argument all three run; name some to run
# only those:  tools/lint.sh [format] [tidy] [python] [includes]
#
# clang-tidy reads the compile commands of the release build
# (ARDOLIN_LINT_BUILD, default build/release; configured again here, not
# built, so that they name today's sources). The fuzz harnesses are in no g++ build, so a clang
# configuration of their own (build/lint-fuzz, configured only) gives theirs;
# a C file in neither (the packaging consumer) is read against the public
# headers as C11. A C++ source in no compile database fails: it would
# otherwise go unchecked. Headers are checked through the sources that
# include them. ARDOLIN_LINT_JOBS clang-tidy processes run at once (default:
# every core).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
build=${ARDOLIN_LINT_BUILD:-build/release}
fuzz_build=build/lint-fuzz
jobs=${ARDOLIN_LINT_JOBS:-$(nproc)}
clang_format=clang-format-14
clang_tidy=clang-tidy-14

parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(format tidy python includes)
for part in "${parts[@]}"; do
  case $part in
    format | tidy | python | includes) ;;
    *) echo "lint.sh: unknown part '$part' (format, tidy, python, includes)" >&2; exit 2 ;;
  esac
done

# The files git knows with these patterns, NUL-separated, that exist.
known() {
  git ls-files -z --cached --others --exclude-standard -- "$@" ':!:fuzz/corpus/' |
    while IFS= read -r -d '' f; do [ -f "$f" ] && printf '%s\0' "$f"; done
}
c_family=('*.c' '*.h' '*.cc' '*.cpp' '*.cxx' '*.hpp' '*.hh' '*.inc' '*.ipp')

failed=()

lint_format() {
  echo "-- clang-format ($($clang_format --version | grep -o 'version [0-9.]*'))"
  local count
  count=$(known "${c_family[@]}" | tr -cd '\0' | wc -c)
  if known "${c_family[@]}" | xargs -0 -r "$clang_format" --dry-run --Werror; then
    echo "   $count files formatted"
  else
    echo "   not formatted as .clang-format says: run $clang_format -i on the files above" >&2
    failed+=(format)
  fi
}

# One translation unit: its findings, if any, printed in one piece.
tidy_one() {
  local database=$1 file=$2 log status=0
  log=$(mktemp)
  if [ "$database" = - ]; then
    "$clang_tidy" --quiet --warnings-as-errors='*' "$file" -- -std=c11 -Wall \
      -Iinclude -Ibatch/include -Iseason/include >"$log" 2>&1 || status=$?
  else
    "$clang_tidy" --quiet --warnings-as-errors='*' -p "$database" "$file" >"$log" 2>&1 ||
      status=$?
  fi
  if [ "$status" != 0 ]; then
    grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" || true
    echo "clang-tidy: findings in $file" >&2
  fi
  rm -f "$log"
  return "$status"
}

lint_tidy() {
  echo "-- clang-tidy ($($clang_tidy --version | grep -o 'version [0-9.]*'), $jobs at a time)"
  # Configured again (not built) so that its compile commands name every
  # source the build has today.
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" >/dev/null
  elif [ "$build" = build/release ]; then
    cmake --preset release >/dev/null
  else
    echo "lint.sh: $build is no configured build (ARDOLIN_LINT_BUILD)" >&2
    exit 2
  fi
  cmake -S . -B "$fuzz_build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DARDOLIN_BUILD_FUZZERS=ON -DARDOLIN_BUILD_TESTS=OFF \
    -DARDOLIN_BUILD_EXAMPLES=OFF -DARDOLIN_BUILD_BENCHMARKS=OFF >/dev/null
  # Each source after the compile database that builds it ("-": none, C),
  # NUL-separated pairs.
  local plan status=0
  plan=$(mktemp)
  known '*.c' '*.cc' '*.cpp' '*.cxx' | /usr/bin/python3 -c '
import json, os, sys
root, databases = sys.argv[1], sys.argv[2:]
where = {}
for database in databases:
    path = os.path.join(database, "compile_commands.json")
    if os.path.isfile(path):
        for entry in json.load(open(path)):
            name = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
            where.setdefault(name, database)
missing = []
for name in sys.stdin.read().split("\0"):
    if not name:
        continue
    if name in where:
        sys.stdout.write(f"{where[name]}\0{name}\0")
    elif name.endswith(".c"):
        sys.stdout.write(f"-\0{name}\0")
    else:
        missing.append(name)
for name in missing:
    print(f"clang-tidy: {name} is in no compile database (add it to the build)", file=sys.stderr)
sys.exit(1 if missing else 0)
' "$root" "$build" "$fuzz_build" >"$plan" || status=$?
  local count
  count=$(tr -cd '\0' <"$plan" | wc -c)
  count=$((count / 2))
  export -f tidy_one
  export clang_tidy
  if xargs -0 -r -P "$jobs" -n 2 bash -c 'tidy_one "$@"' _ <"$plan" &&
      [ "$status" = 0 ]; then
    echo "   $count translation units clean"
  else
    failed+=(tidy)
  fi
  rm -f "$plan"
}

lint_python() {
  echo "-- pyflakes ($(pyflakes3 --version | cut -d' ' -f1))"
  local count
  count=$(known '*.py' | tr -cd '\0' | wc -c)
  if known '*.py' | xargs -0 -r pyflakes3; then
    echo "   $count files clean"
  else
    failed+=(python)
  fi
}

lint_includes() {
  echo "-- include circles"
  if python3 tools/include_cycles.py; then
    echo "   src, batch/src, season/src, tools/src: no circle"
  else
    failed+=(includes)
  fi
}

for part in "${parts[@]}"; do
  "lint_$part"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "lint.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "-- lint clean: ${parts[*]}"
