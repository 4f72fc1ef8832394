# bench_info_box: the information box's totals per update outside CNC mode
# on the densest corpus board and a panel of four copies: every program
# built and measured (before) against the kept measures (after).
add_executable(bench_info_box ${CMAKE_CURRENT_LIST_DIR}/bench_info_box.cpp)
target_compile_options(bench_info_box PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_info_box PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(bench_info_box PRIVATE mivra_mainwindow benchmark::benchmark)
