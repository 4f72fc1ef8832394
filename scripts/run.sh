#!/usr/bin/env bash
# Installs what the program needs, builds it (Release) and starts Mivra.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${MIVRA_RUN_BUILD_DIR:-build/release}
# The libraries compile eight sources at a time as one file, as the test
# build compiles them: the program builds in half the time (every source
# also compiles alone: CI checks it).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVRA_BUILD_TESTS=OFF -DMIVRA_UNITY_LIBS=8
cmake --build "$build" -j "$(nproc)" --target Mivra
# Without arguments Mivra starts on the bundled sample board.
if [ $# -eq 0 ]; then
  exec "$build/app/Mivra" "open=$(cd "$build/app" && pwd)/Samples/Gerbers/MivraSample.gbr"
fi
exec "$build/app/Mivra" "$@"
