mivra_fuzz(altium_manifest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AltiumManifestFuzz.cpp DEPS mivra_altium_export)
