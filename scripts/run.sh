#!/usr/bin/env bash
# Installs what the program needs, builds it (Release) and starts Mivra.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${MIVRA_RUN_BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVRA_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)" --target Mivra
# Without arguments Mivra starts on the bundled sample board.
if [ $# -eq 0 ]; then
  exec "$build/app/Mivra" "open=$(cd "$build/app" && pwd)/Samples/Gerbers/MivraSample.gbr"
fi
exec "$build/app/Mivra" "$@"
