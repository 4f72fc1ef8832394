# bench_excellon: a 50,000-hole drill file read, against gerbv loading it in
# the same run, and the format search on 20,000 holes.
add_executable(bench_excellon ${CMAKE_CURRENT_LIST_DIR}/bench_excellon.cpp)
target_compile_options(bench_excellon PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_excellon PRIVATE mivra_importers mivra_platform benchmark::benchmark)
