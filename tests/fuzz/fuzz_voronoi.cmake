mivra_fuzz(voronoi SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/VoronoiFuzz.cpp DEPS mivra_toolpath_lpd)
