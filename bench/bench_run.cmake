# bench_run: the G-code run thread feeding a fake controller (lines per
# second; whether the controller's queue ever ran empty while the run was
# feeding), and the timer's drain of the position queue into the raw spindle
# path (10^6 positions, time per tick).
add_executable(bench_run ${CMAKE_CURRENT_LIST_DIR}/bench_run.cpp)
target_compile_options(bench_run PRIVATE ${MIVRA_WARNINGS})
target_include_directories(bench_run PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_run PRIVATE mivra_machine benchmark::benchmark)
