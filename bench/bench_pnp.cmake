# bench_pnp: the placement-list reader dispatch on large lists.
add_executable(bench_pnp ${CMAKE_CURRENT_LIST_DIR}/bench_pnp.cpp)
target_compile_options(bench_pnp PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_pnp PRIVATE mivra_pnp mivra_core mivra_platform benchmark::benchmark)
