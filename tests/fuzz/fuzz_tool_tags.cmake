mivra_fuzz(tool_tags SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ToolTagsFuzz.cpp DEPS mivra_writers mivra_machine mivra_geometry mivra_core)
