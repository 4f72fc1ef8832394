# bench_pnc: reading and joining vector programs of up to 20,000 strokes.
add_executable(bench_pnc ${CMAKE_CURRENT_LIST_DIR}/bench_pnc.cpp)
target_compile_options(bench_pnc PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_pnc PRIVATE mivra_geometry benchmark::benchmark)
