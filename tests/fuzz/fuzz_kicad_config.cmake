# fuzz_kicad_config: any bytes as KiCad's common settings file through the
# scanner and, when accepted, the edit that switches the API server on.
mivra_fuzz(kicad_config SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/KiCadConfigFuzz.cpp DEPS mivra_bridges)
