# bench_print: the print picture of hellboard's front copper recorded and
# replayed at 1,000 dpi against gerbv exporting a PNG at the same dpi in the
# same run; and a board canvas repaint of 10,000 components.
mivra_program(bench_print SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/print/PrintBench.cpp
  DEPS mivra_boarddraw_qt mivra_boarddraw mivra_writers mivra_toolpath_lpd mivra_gerber mivra_geometry mivra_core
  mivra_platform Qt6::Gui benchmark::benchmark)
target_compile_definitions(bench_print PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
