#!/usr/bin/env bash
# Installs what the build and the tests need, builds the test configuration
# (Debug with AddressSanitizer and UndefinedBehaviorSanitizer) and runs every
# test: one ctest entry per test suite (a large suite in parts, short suites
# of one program together), each run as one process.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh --test

build=${MIVRA_TEST_BUILD_DIR:-build/test}
# The test programs, and the libraries and programs, compile their sources
# 8 at a time as one file (a unity build); MIVRA_UNITY_TESTS=0 and
# MIVRA_UNITY_LIBS=0 compile them one by one.
unity=${MIVRA_UNITY_TESTS:-8}
unity_libs=${MIVRA_UNITY_LIBS:-8}
jobs=$(nproc)
# Twice as many test processes as processors, but no more than 6: a good
# part of the tests' time is spent waiting (for the programs they start, for
# sockets and files to appear), which the other processes fill; but each
# test process maps and touches fresh memory all the time, and on a virtual
# machine whose page faults and task switches the host pays, more than about
# six such processes at once spend more in those than they gain (8 cores:
# 6 at once 397 s, 8 423 s, 16 487 s).  MIVRA_TEST_JOBS sets the number.
test_jobs=${MIVRA_TEST_JOBS:-$((jobs * 2 < 6 ? jobs * 2 : 6))}
if ! [[ "$test_jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: MIVRA_TEST_JOBS is a number of test processes, not \"$test_jobs\"" >&2
  exit 2
fi
# The tests are built with clang (one of the build packages): it compiles the
# test programs' own sources, at -O0, in half the time GCC takes, and its
# UndefinedBehaviorSanitizer also checks conversions of floating-point values
# that do not fit their integer type.  MIVRA_TEST_CC=gcc MIVRA_TEST_CXX=g++
# builds them with GCC (in another MIVRA_TEST_BUILD_DIR, or the folder is
# configured anew).
cc=${MIVRA_TEST_CC:-clang}
cxx=${MIVRA_TEST_CXX:-clang++}
# CMake forgets the other settings when a configured folder changes its
# compiler: such a folder starts again from an empty cache.
cache="$build/CMakeCache.txt"
if [ -f "$cache" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$(command -v "$cxx")" "$cache"; then
  echo "test.sh: $build was configured with another compiler; configuring it anew"
  rm -rf "$cache" "$build/CMakeFiles"
fi
# Warnings are errors.  The benchmarks are configured but not built: their
# sources compile alone below, as every source of the tree does, and linking
# thirty sanitized benchmark programs that no test runs would cost CI a
# minute (docs/TESTING.md says how to build and run them, in Release).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIVRA_SANITIZE=ON -DMIVRA_BUILD_TESTS=ON \
  -DMIVRA_BUILD_BENCH=ON -DMIVRA_BENCH_IN_ALL=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DMIVRA_UNITY_TESTS="$unity" -DMIVRA_UNITY_LIBS="$unity_libs"
cmake --build "$build" -j "$jobs"
# Every source compiles on its own too, with the includes it names, as the
# plain build compiles it, not only inside its unity file beside the
# precompiled headers (scripts/sources_alone.py; MIVRA_SOURCES_ALONE_RECORD=1
# writes its record anew).
python3 scripts/sources_alone.py "$build" ${MIVRA_SOURCES_ALONE_RECORD:+--record}
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir "$build" --output-on-failure -j "$test_jobs" --timeout 600 || status=$?
# A failed entry's tests run again one by one, so that a test that crashes,
# hangs or leaks is named too.
if [ "$status" -ne 0 ]; then
  echo "Tests of the failed entries, each run alone:"
  cmake -DBUILD_DIR="$build" -P cmake/MivraRerunFailed.cmake || true
fi
# A suite some of whose tests skipped themselves counts as run in ctest's
# summary; the skipped tests are named here.
skipped=$(grep -ahE '^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$' "$build/Testing/Temporary/LastTest.log" |
  sed -E 's/^\[  SKIPPED \] ([^ ]+) .*/\1/' | sort -u || true)
if [ -n "$skipped" ]; then
  echo "Tests that skipped themselves (the reasons are in $build/Testing/Temporary/LastTest.log):"
  echo "$skipped" | sed 's/^/  /'
fi
exit "$status"
