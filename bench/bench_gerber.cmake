# bench_gerber: the largest Gerber layers of the corpus rendered at 1000 dpi,
# against gerbv rendering the same files to PNG in the same run.
mivra_program(bench_gerber SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/gerber/GerberRenderBench.cpp
  DEPS mivra_gerber benchmark::benchmark)
target_compile_definitions(bench_gerber PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
