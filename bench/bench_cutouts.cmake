# bench_cutouts: the cut-outs history's ".PCO" file written and read
# (100 paths of 10,000 points), a history of 200 sets united on reload, and
# the board-view drawing of a 65,535-point area, filled and dashed, on a
# 1920 x 1080 picture.
mivra_program(bench_cutouts SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cutouts/CutoutsBench.cpp
  DEPS mivra_mainwindow mivra_writers mivra_core Qt6::Gui benchmark::benchmark)
