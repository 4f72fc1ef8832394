# bench_board_draw: the densest corpus layer drawn filled on a 1920 x 1080
# picture (fitted, and a clipped 1:1 pan), against gerbv exporting a PNG of
# the same size in the same run; and a program of 10^6 canonical records
# drawn at fit zoom.
mivra_program(bench_board_draw SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/boarddraw/BoardDrawBench.cpp
  DEPS mivra_boarddraw_qt mivra_boarddraw mivra_machine mivra_toolpath_lpd mivra_gerber mivra_geometry mivra_core Qt6::Gui
  benchmark::benchmark)
target_compile_definitions(bench_board_draw PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
