# bench_voronoi: the Voronoi computation of TVoronoi against Boost.Polygon's
# construct_voronoi on the same random integer sites, and the forced
# insulation of a corpus copper layer and of a KiCad plot (time, peak memory).
add_executable(bench_voronoi ${CMAKE_CURRENT_LIST_DIR}/bench_voronoi.cpp)
target_compile_options(bench_voronoi PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_voronoi PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
                                                 MIVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(bench_voronoi PRIVATE mivra_joblayer mivra_toolpath_lpd benchmark::benchmark)
