mivra_fuzz(loaded_gcode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LoadedGCodeFuzz.cpp DEPS mivra_writers mivra_machine mivra_geometry mivra_core)
