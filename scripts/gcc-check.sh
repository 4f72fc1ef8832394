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
# libraries they link.  Then every source of the tree, the benchmarks among
# them, is compiled on its own, unoptimised, with warnings as errors
# (scripts/sources_alone.py), so that a missing include and a warning GCC
# gives in any source of the plain build fail here too.  The whole build with either
# compiler is `cmake -S . -B build -G Ninja && cmake --build build`.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tests' packages too: the test programs build here (CI has them already).
bash scripts/install-deps.sh --test

build=${MIVRA_GCC_CHECK_BUILD_DIR:-build/gcc-check}
# Unity files for the libraries too, as the test build compiles them: the
# shared headers are read once per eight sources.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIVRA_BUILD_TESTS=ON -DMIVRA_BUILD_BENCH=ON \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DMIVRA_UNITY_TESTS=8 -DMIVRA_UNITY_LIBS=8
cmake --build "$build" -j "$(nproc)" --target mivra_test_pch mivra_test_pch_qt \
  platform_tests core_tests kicadexport_qt_tests mvkalras_view KiCadOdbExport

# Every source of the tree alone (MIVRA_SOURCES_ALONE_RECORD=1 writes its
# record anew); the headers the build generates are built first when some
# source is to be compiled.
python3 scripts/sources_alone.py "$build" ${MIVRA_SOURCES_ALONE_RECORD:+--record}
