# bench_gcode: G-code line assembly into the program buffer for a synthetic
# isolation layer of 20,000 contours x 50 elements; the program bodies of a
# corpus layer and the nearest-next order.
add_executable(bench_gcode ${CMAKE_CURRENT_LIST_DIR}/bench_gcode.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_gcode_programs.cpp)
target_compile_options(bench_gcode PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_gcode PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(bench_gcode PRIVATE mivra_writers mivra_toolpath_lpd mivra_geometry mivra_core benchmark::benchmark)
