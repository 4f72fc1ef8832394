# bench_gerber_export: read + RS-274X export of hellboard's front copper and
# of a synthetic layer (10^6 elements, one 10^5-point region), against gerbv
# reading and exporting the same files in the same run.
add_executable(bench_gerber_export ${CMAKE_CURRENT_LIST_DIR}/bench_gerber_export.cpp)
target_compile_options(bench_gerber_export PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_gerber_export PRIVATE mivra_writers mivra_toolpath_lpd mivra_gerber mivra_platform
                                                  benchmark::benchmark)
target_compile_definitions(bench_gerber_export PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
