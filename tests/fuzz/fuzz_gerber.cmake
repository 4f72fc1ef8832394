# fuzz_gerber_reader: Gerber layers read from arbitrary bytes and written back.
# fuzz_gerber_render: those layers drawn into a small bitmap between guards.
# fuzz_expression: both expression evaluators on arbitrary text.
mivra_fuzz(gerber_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GerberReaderFuzz.cpp DEPS mivra_writers mivra_gerber)
mivra_fuzz(gerber_render SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GerberRenderFuzz.cpp DEPS mivra_gerber)
mivra_fuzz(expression SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ExpressionFuzz.cpp DEPS mivra_gerber)
# fuzz_lpd_road: Gerber text through the whole road to tool-widened polygons.
mivra_fuzz(lpd_road SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LpdRoadFuzz.cpp DEPS mivra_toolpath_lpd)
