# bench_interpreter: a one-million-line G-code program through our
# interpreter, against LinuxCNC's rs274 interpreting the same file in the
# same run.
mivra_program(bench_interpreter SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_interpreter.cpp
  DEPS mivra_machine mivra_core benchmark::benchmark)
