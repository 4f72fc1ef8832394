# bench_preview: the layer preview window holding hellboard's front and back
# copper: a repaint at fit and at 2000 %, one rubber-rectangle move with hit
# testing, and gerbv exporting a PNG of the paint box's size in the same run.
mivra_program(bench_preview SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/preview/PreviewBench.cpp
  DEPS mivra_gerberview mivra_platform Qt6::Widgets benchmark::benchmark)
target_compile_definitions(bench_preview PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
