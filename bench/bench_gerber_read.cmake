# bench_gerber_read: reading the largest Gerber layers of the corpus (MB/s).
mivra_program(bench_gerber_read SOURCES ${CMAKE_CURRENT_LIST_DIR}/GerberReadBench.cpp DEPS mivra_gerber benchmark::benchmark)
target_compile_definitions(bench_gerber_read PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
