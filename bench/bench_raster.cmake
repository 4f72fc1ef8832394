# bench_raster: tracing and vectorising a corpus layer rasterised by gerbv,
# and round footprint stamps per second.
mivra_program(bench_raster SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RasterBench.cpp
  DEPS mivra_geometry Qt6::Gui benchmark::benchmark)
target_compile_definitions(bench_raster PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
