#!/usr/bin/env bash
# Builds a ThreadSanitizer configuration in build/tsan and runs the tests
# that exercise several threads at once (every test whose name holds
# "Thread": among them the simulated controller's motion thread on the
# virtual clock, the clock itself, progress row ids, the console windows fed
# by producer threads and the item computation threads; and the job layer's
# tests, whose every recalculation runs jobs on worker threads; and the
# virtual printer's spool watcher and page list).  Any data race fails the
# run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${MIVRA_TSAN_BUILD_DIR:-build/tsan}
jobs=${MIVRA_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIVRA_TSAN=ON -DMIVRA_SANITIZE=OFF \
  -DMIVRA_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900 -R 'Thread|JobLayer|SpoolWatcher|SpoolPageList'
