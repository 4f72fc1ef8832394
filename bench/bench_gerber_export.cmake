# bench_gerber_export: read + RS-274X export of hellboard's front copper and
# of synthetic layers (up to 10^6 elements and a region of a tenth as many
# points), against gerbv reading and exporting the same files in the same run.
add_executable(bench_gerber_export ${CMAKE_CURRENT_LIST_DIR}/bench_gerber_export.cpp)
target_compile_options(bench_gerber_export PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_gerber_export PRIVATE mivra_writers mivra_toolpath_lpd mivra_gerber mivra_platform
                                                  benchmark::benchmark)
target_compile_definitions(bench_gerber_export PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus"
                                                      MIVRA_MVTOOL="$<TARGET_FILE:mvtool>")
add_dependencies(bench_gerber_export mvtool)
