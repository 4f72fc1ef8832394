# bench_clipping: the clipping engine and offsetter against Clipper 6.4.2 on the same inputs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
add_executable(bench_clipping ${CMAKE_CURRENT_LIST_DIR}/bench_clipping.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchGerberCopper.cpp)
target_compile_options(bench_clipping PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_clipping PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(bench_clipping PRIVATE mivra_toolpath benchmark::benchmark PkgConfig::POLYCLIPPING)
