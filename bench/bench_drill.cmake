# bench_drill: the nearest-hole tour of the drill programs at 1,000, 10,000
# and 50,000 random holes against the full scan.
add_executable(bench_drill ${CMAKE_CURRENT_LIST_DIR}/bench_drill.cpp)
target_compile_options(bench_drill PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_drill PRIVATE mivra_writers mivra_geometry mivra_core benchmark::benchmark)
