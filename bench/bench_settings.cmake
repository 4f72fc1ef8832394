# bench_settings: tool-table snapshots of a project (written into a settings
# file in the INI format, then read back) with 20 and 500 drill sizes, and
# the job tool settings snapshot.
add_executable(bench_settings ${CMAKE_CURRENT_LIST_DIR}/bench_settings.cpp)
target_compile_options(bench_settings PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_settings PRIVATE mivra_core benchmark::benchmark)
