#!/usr/bin/env bash
# What the plain build compiles otherwise with GCC than scripts/test.sh's
# clang build does, built with GCC with warnings as errors: GCC takes a
# precompiled header only where it fits the source and otherwise reads its
# header as text (with a warning, -Winvalid-pch), and it warns where clang
# does not, most of all when it optimises.  So, in Release: the test
# programs' precompiled headers, one test program of each kind (no Qt:
# platform_tests; Qt without Widgets, with a C source: core_tests; Qt
# Widgets with its own main: kicadexport_qt_tests) and one program of each
# kind (no Qt: mvkalras_view; Qt Widgets: KiCadOdbExport), with the
# libraries they link.  Then every other compile unit of the tree goes
# through GCC's front end alone (-fsyntax-only, warnings as errors), so that
# a warning GCC gives in any source fails here too, not only in the plain
# GCC build.  The whole build with either compiler is
# `cmake -S . -B build -G Ninja && cmake --build build`.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tests' packages too: the test programs build here (CI has them already).
bash scripts/install-deps.sh --test

build=${MIVRA_GCC_CHECK_BUILD_DIR:-build/gcc-check}
# Unity files for the libraries too: the front-end pass then reads the
# shared headers once per eight sources, as the test build does.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVRA_BUILD_TESTS=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DMIVRA_UNITY_TESTS=8 -DMIVRA_UNITY_LIBS=8
cmake --build "$build" -j "$(nproc)" --target mivra_test_pch mivra_test_pch_qt \
  platform_tests core_tests kicadexport_qt_tests mvkalras_view KiCadOdbExport

# The sources the build generates (moc and resource files, generated
# headers), which the other units read; then the front-end pass over them.
mapfile -t generated < <(ninja -C "$build" -t targets all |
  sed -nE 's/^([^/][^:]*(_autogen|\.(h|hpp|hxx|inc|cpp|c))): (phony|CUSTOM_COMMAND)$/\1/p' | grep -v '^CMakeFiles/')
cmake --build "$build" -j "$(nproc)" --target "${generated[@]}"
python3 scripts/gcc_syntax_pass.py "$build"
