# bench_start: Mivra's start, from the process start to its main window
# (the debug log's "Main window opened"), offscreen with private folders: with
# no KiCad, and with a kicad-cli that never answers in three native
# prefixes.  The prefixes are a test seam, which only a build with the tests
# reads: without them the second case would time a start without KiCad again.
if(NOT MIVRA_BUILD_TESTS)
  return()
endif()
add_executable(bench_start ${CMAKE_CURRENT_LIST_DIR}/bench_start.cpp)
target_compile_options(bench_start PRIVATE ${MIVRA_WARNINGS})
target_include_directories(bench_start PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_start PRIVATE mivra_platform benchmark::benchmark)
target_compile_definitions(bench_start PRIVATE MIVRA_PROGRAM_PATH="$<TARGET_FILE:Mivra>")
add_dependencies(bench_start Mivra)
