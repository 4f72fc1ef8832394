# bench_xlsx: a workbook of 70,000 rows of 10 numbers loaded by the workbook
# reader, side by side with openpyxl's read-only load.
add_executable(bench_xlsx ${CMAKE_CURRENT_LIST_DIR}/bench_xlsx.cpp)
target_compile_options(bench_xlsx PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_xlsx PRIVATE mivra_xlsx mivra_core mivra_platform benchmark::benchmark)
