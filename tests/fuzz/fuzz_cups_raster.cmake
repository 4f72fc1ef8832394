# fuzz_cups_raster: bytes as a CUPS raster through the backend's header
# check and row conversion, then the print stream written and read back.
mivra_fuzz(cups_raster SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CupsRasterFuzz.cpp DEPS mivra_virtualprinter)
