# bench_archive: an ODB++-like job of 512 MB packed as .tgz and as .zip,
# unpacked by the archive extraction side by side with tar -xzf and unzip -q.
add_executable(bench_archive ${CMAKE_CURRENT_LIST_DIR}/bench_archive.cpp)
target_compile_options(bench_archive PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_archive PRIVATE mivra_odbpp mivra_core mivra_platform benchmark::benchmark)
