#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
#   tests/fuzz/run.sh [seconds per target, default 60] [target name filter]
# Everything is built with AddressSanitizer and UndefinedBehaviorSanitizer,
# and the libraries with coverage for the fuzzer.  Per target, in
# tests/fuzz/seeds/: <name>/ seed inputs, <name>.options extra fuzzer options,
# <name>.corpus a folder of the shared corpus added as seeds when present.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
filter=${2:-}
build=${MIVRA_FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIVRA_BUILD_FUZZ=ON -DMIVRA_BUILD_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMIVRA_SANITIZE=ON \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build "$build" -j 4 --target fuzz_all

status=0
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  if [ -n "$filter" ] && [[ "$name" != *"$filter"* ]]; then continue; fi
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/${name#fuzz_}"
  inputs=("$corpus")
  [ -d "$seeds" ] && inputs+=("$seeds")
  if [ -f "$seeds.corpus" ]; then
    shared="../shared/corpus/$(cat "$seeds.corpus")"
    [ -d "$shared" ] && inputs+=("$shared")
  fi
  options=()
  [ -f "$seeds.options" ] && read -r -a options < "$seeds.options"
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "${options[@]}" "${inputs[@]}" || status=1
done
exit $status
