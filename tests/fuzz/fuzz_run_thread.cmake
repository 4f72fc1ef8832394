mivra_fuzz(run_thread SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RunThreadFuzz.cpp DEPS mivra_machine mivra_core)
target_include_directories(fuzz_run_thread PRIVATE ${PROJECT_SOURCE_DIR})
