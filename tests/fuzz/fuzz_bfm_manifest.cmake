mivra_fuzz(bfm_manifest SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/BfmManifestFuzz.cpp DEPS mivra_bridgecommon)
