# bench_spool: A4 print streams at 1,000 and 4,000 dpi decoded, cropped and
# thinned, with peak memory; ImageMagick's thinning as the reference.
add_executable(bench_spool ${CMAKE_CURRENT_LIST_DIR}/bench_spool.cpp)
target_compile_options(bench_spool PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_spool PRIVATE mivra_virtualprinter mivra_geometry mivra_core mivra_platform benchmark::benchmark)
