# bench_cam350: synthetic CAM350 exports of 10, 25 and 50 MB with 10,000
# graphic blocks read into layer files; the time should grow linearly.
add_executable(bench_cam350 ${CMAKE_CURRENT_LIST_DIR}/bench_cam350.cpp)
target_compile_options(bench_cam350 PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_cam350 PRIVATE mivra_importers mivra_core mivra_platform benchmark::benchmark)
