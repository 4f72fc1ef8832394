# bench_odb: a 64 MiB .Z decoded, against ncompress's compress -dc, and a
# 1 GiB ODB++ job of 20,000 files prepared into a working copy, against
# cp -a of the same folder.
add_executable(bench_odb ${CMAKE_CURRENT_LIST_DIR}/bench_odb.cpp)
target_compile_options(bench_odb PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_odb PRIVATE mivra_odbpp mivra_core mivra_platform benchmark::benchmark)
