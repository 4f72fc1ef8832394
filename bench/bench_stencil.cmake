# bench_stencil: the stencil evaluation at 1, 2 and 8 threads on a
# panelised paste layer, a ball-grid layer with QFN pads and a set of
# near-miss shapes, and the normalisation of large outlines.
add_executable(bench_stencil ${CMAKE_CURRENT_LIST_DIR}/bench_stencil.cpp)
target_compile_options(bench_stencil PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_stencil PRIVATE MIVRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_link_libraries(bench_stencil PRIVATE mivra_stencil_paste mivra_stencil benchmark::benchmark)
