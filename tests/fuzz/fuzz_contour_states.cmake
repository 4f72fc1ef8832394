# fuzz_contour_states: saved contour states and breakout tabs of a layer.
mivra_fuzz(contour_states SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ContourStateFuzz.cpp DEPS mivra_writers mivra_geometry mivra_core)
