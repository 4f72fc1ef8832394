# bench_nesting: nesting depths of traced board outlines (the bitmap
# conversion's levels and the rub-out normalisation) against Clipper
# 6.4.2's PolyTree of the same paths.
find_package(PkgConfig REQUIRED)
pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
add_executable(bench_nesting ${CMAKE_CURRENT_LIST_DIR}/bench_nesting.cpp)
target_compile_options(bench_nesting PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_nesting PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(bench_nesting PRIVATE mivra_writers mivra_toolpath_lpd benchmark::benchmark PkgConfig::POLYCLIPPING)

# bench_region_delete: 32 region deletes and their undos on a layer of 10^6
# elements (time per push and undo, memory held by the history).
add_executable(bench_region_delete ${CMAKE_CURRENT_LIST_DIR}/bench_region_delete.cpp)
target_compile_options(bench_region_delete PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_region_delete PRIVATE mivra_writers benchmark::benchmark)
