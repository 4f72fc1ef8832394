# bench_dxf: DXF chains of 1k, 10k and 50k line segments drawn start to end
# and 10k closed contours, loaded and joined; ezdxf's load of the same files
# (when /usr/bin/python3 has ezdxf) as ratio lines; the crafted count files
# of tests/data/dxf, their load time and peak memory; identical lines,
# nested block insertions, insertion arrays and blocks that insert
# themselves (counted before they are built: time and peak memory).
add_executable(bench_dxf ${CMAKE_CURRENT_LIST_DIR}/bench_dxf.cpp)
target_compile_options(bench_dxf PRIVATE ${MIVRA_WARNINGS})
target_include_directories(bench_dxf PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_dxf PRIVATE mivra_importers mivra_core mivra_platform)
target_compile_definitions(bench_dxf PRIVATE MIVRA_DXF_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data/dxf")
