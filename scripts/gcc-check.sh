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
# libraries they link.  The whole build with either compiler is
# `cmake -S . -B build -G Ninja && cmake --build build`.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tests' packages too: the test programs build here (CI has them already).
bash scripts/install-deps.sh --test

build=${MIVRA_GCC_CHECK_BUILD_DIR:-build/gcc-check}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVRA_BUILD_TESTS=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
cmake --build "$build" -j "$(nproc)" --target mivra_test_pch mivra_test_pch_qt \
  platform_tests core_tests kicadexport_qt_tests mvkalras_view KiCadOdbExport
