# bench_toolpath: the road from Gerber elements to tool-widened polygons on
# the densest corpus copper layer, with Clipper 6.4.2's time for the union of
# the same widened copper; the contour conversion of its tool path.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
add_executable(bench_toolpath ${CMAKE_CURRENT_LIST_DIR}/bench_toolpath.cpp ${CMAKE_CURRENT_LIST_DIR}/BenchGerberCopper.cpp)
target_compile_options(bench_toolpath PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_toolpath PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(bench_toolpath PRIVATE mivra_joblayer mivra_toolpath_lpd benchmark::benchmark PkgConfig::POLYCLIPPING)
