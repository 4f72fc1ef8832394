# bench_machine: the console windows under four producer threads (GUI-thread
# time per append), the console text's trim at 65,280 bytes, and the
# simulated controller on the real clock (a 10-inch line at 40,000 steps per
# second against the ramp model, and the motion thread's share of a CPU).
add_executable(bench_machine ${CMAKE_CURRENT_LIST_DIR}/bench_machine.cpp)
target_compile_options(bench_machine PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_machine PRIVATE mivra_machine mivra_consoles benchmark::benchmark)
