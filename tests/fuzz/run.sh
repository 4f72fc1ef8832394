#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a
# bounded time.  Usage: tests/fuzz/run.sh [seconds per target, default 60]
# Seeds come from tests/data and, when present, the shared corpus (read only).
# Findings are written to build/fuzz/findings/<target>/.
set -euo pipefail
seconds="${1:-60}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/fuzz"
jobs="${FUZZ_BUILD_JOBS:-4}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIVRA_BUILD_FUZZ=ON -DMIVRA_BUILD_TESTS=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
targets=()
for source in "$root"/tests/fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  seeds=()
  case "$target" in
    fuzz_gerber_reader)
      # Seeds need the flag byte in front of the file.
      for file in "$root"/tests/data/gerber/*.gbr; do
        { printf '\0'; cat "$file"; } > "$corpus/seed-$(basename "$file")"
      done
      if [ -d "$root/../shared/corpus/gerbv" ]; then
        seeds+=("$root/../shared/corpus/gerbv")
      fi
      options=(-max_len=16384 -rss_limit_mb=2048 -timeout=20)
      ;;
    fuzz_expression)
      printf '\0sin(pi/2)+2^3^2-my(3)' > "$corpus/seed-calc"
      printf '\1$3=$1x(2-$2)/0' > "$corpus/seed-macro"
      options=(-max_len=600 -timeout=10)
      ;;
    *)
      options=()
      ;;
  esac
  echo "== $target: ${seconds}s"
  if ! (cd "$findings" && "$build/tests/fuzz/$target" "${options[@]}" -max_total_time="$seconds" \
        -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 25); then
    status=1
  fi
done
exit $status
