mivra_fuzz(text_files SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TextFilesFuzz.cpp DEPS mivra_core)
