#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   tests/fuzz/run.sh [seconds per target, default 60] [target name filter]
# MIVRA_FUZZ_JOBS=N runs N targets at once (default 1).
# Everything is built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and the libraries with coverage for the fuzzer.  Per target, in
# tests/fuzz/seeds/: <name>/ seed inputs, <name>.options extra fuzzer options
# (words separated by blanks or lines), <name>.corpus a folder of the shared
# corpus added as seeds when present.
# Each target's output goes to <build>/fuzz-logs/<name>.log and the inputs of
# its findings (crash, leak, timeout, out of memory; slow units are kept but
# are no finding) to <build>/fuzz-findings/<name>-*.  Each target runs with
# a temporary folder of its own (TMPDIR and MIVRA_TEMP_DIR), removed when it
# has ended, however it ended, so that nothing stays in the temporary folder.
# The run ends with a table of every target's runs and findings; the exit
# status is non-zero only when a target found something.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
filter=${2:-}
jobs=${MIVRA_FUZZ_JOBS:-1}
build=${MIVRA_FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIVRA_BUILD_FUZZ=ON -DMIVRA_BUILD_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMIVRA_SANITIZE=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build "$build" -j 4 --target fuzz_all

logs="$build/fuzz-logs"
findings="$build/fuzz-findings"
mkdir -p "$logs" "$findings"
# The targets' temporary folders, all below one of this run.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mivra-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# Runs one target; writes "<name> <runs> <findings> <exit status>" to
# <logs>/<name>.result.  Never fails itself, so that every target runs.
run_target() {
  local target=$1
  local name
  name=$(basename "$target")
  local corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  local seeds="tests/fuzz/seeds/${name#fuzz_}"
  local inputs=("$corpus")
  [ -d "$seeds" ] && inputs+=("$seeds")
  if [ -f "$seeds.corpus" ]; then
    local shared
    shared="../shared/corpus/$(cat "$seeds.corpus")"
    [ -d "$shared" ] && inputs+=("$shared")
  fi
  local options=()
  # read -d '' takes the whole file and reports its end as a failure.
  [ -f "$seeds.options" ] && { read -r -d '' -a options < "$seeds.options" || true; }
  rm -f "$findings/$name"-*
  local status=0
  local temporary="$scratch/$name"
  mkdir -p "$temporary"
  TMPDIR="$temporary" MIVRA_TEMP_DIR="$temporary" \
    "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "${options[@]}" "${inputs[@]}" > "$logs/$name.log" 2>&1 || status=$?
  rm -rf "$temporary"
  local runs found slow
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.log" | tail -n 1)
  # A slow unit is kept for a look but is no finding: libFuzzer goes on.
  found=$(find "$findings" -maxdepth 1 -name "$name-*" ! -name "$name-slow-unit-*" | wc -l)
  slow=$(find "$findings" -maxdepth 1 -name "$name-slow-unit-*" | wc -l)
  echo "$name ${runs:-0} $found $status $slow" > "$logs/$name.result"
  if [ "$found" -gt 0 ]; then
    echo "!! $name FOUND $found input(s): $findings/$name-* (log $logs/$name.log)"
  elif [ "$status" -ne 0 ]; then
    echo "!! $name did not run to its end (exit $status, no finding; log $logs/$name.log)"
  else
    echo "== $name: ${runs:-0} runs in ${seconds}s"
  fi
}

names=()
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  names+=("$name")
  rm -f "$logs/$name.result"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
done
wait

status=0
printf '%-32s %12s %9s\n' target runs findings
for name in "${names[@]}"; do
  [ -f "$logs/$name.result" ] || { printf '%-32s %12s %9s\n' "$name" - "no result"; continue; }
  read -r _ runs found exit slow < "$logs/$name.result"
  note=""
  [ "$found" -eq 0 ] && [ "$exit" -ne 0 ] && note="  (ended with exit $exit, see its log)"
  [ "$slow" -gt 0 ] && note="$note  ($slow slow unit(s) kept)"
  printf '%-32s %12s %9s%s\n' "$name" "$runs" "$found" "$note"
  [ "$found" -eq 0 ] || status=1
done
exit $status
