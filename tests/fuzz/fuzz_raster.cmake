mivra_fuzz(raster_trace SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RasterTraceFuzz.cpp DEPS mivra_geometry)
