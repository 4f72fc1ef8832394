mivra_fuzz(pnc SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PncReaderFuzz.cpp DEPS mivra_geometry)
