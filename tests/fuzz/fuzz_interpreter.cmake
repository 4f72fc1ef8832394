mivra_fuzz(interpreter_line SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InterpreterLineFuzz.cpp DEPS mivra_machine mivra_core)
