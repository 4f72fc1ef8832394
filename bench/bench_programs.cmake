# bench_programs: BuildAllPrograms on the densest corpus board with the tool
# paths computed beforehand (time, MB/s), and the object-job batch of the
# board's layers, four and twelve items, on 1, 2, 4 and 8 workers (speedup).
add_executable(bench_programs ${CMAKE_CURRENT_LIST_DIR}/bench_programs.cpp)
target_compile_options(bench_programs PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_programs PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(bench_programs PRIVATE mivra_objects mivra_joblayer mivra_writers mivra_core benchmark::benchmark)
