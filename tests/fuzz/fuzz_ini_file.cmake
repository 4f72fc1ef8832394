mivra_fuzz(ini_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/IniFileFuzz.cpp DEPS mivra_core)
