# bench_diptrace: a generated 100 MB DipTrace design snapshot read by the
# exporter's streaming reader side by side with xmllint --stream, with the
# reader's peak resident memory; the job check and the compatible copy of a
# generated 200 MB job side by side with grep -c and cp -r + diff -r.
add_executable(bench_diptrace ${CMAKE_CURRENT_LIST_DIR}/bench_diptrace.cpp)
target_compile_options(bench_diptrace PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_diptrace PRIVATE mivra_diptraceexport mivra_platform benchmark::benchmark)
