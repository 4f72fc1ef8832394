# bench_gcode: G-code line assembly into the program buffer for a synthetic
# isolation layer of 20,000 contours x 50 elements.
add_executable(bench_gcode ${CMAKE_CURRENT_LIST_DIR}/bench_gcode.cpp)
target_compile_options(bench_gcode PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_gcode PRIVATE mivra_writers mivra_geometry mivra_core benchmark::benchmark)
