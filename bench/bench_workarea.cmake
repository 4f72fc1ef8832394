# bench_workarea: the work-area point test for 10^6 points against 128
# rectangles and against a 10,000-vertex outline, each against Clipper
# 6.4.2's point-in-polygon loop over the same outlines, and the fiducial
# correction of 10^6 points by 1,024 pairs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
mivra_program(bench_workarea SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/workarea/WorkAreaBench.cpp
  DEPS mivra_writers mivra_toolpath mivra_core benchmark::benchmark PkgConfig::POLYCLIPPING)
