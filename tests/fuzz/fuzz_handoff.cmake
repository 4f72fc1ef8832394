mivra_fuzz(handoff_target SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HandoffTargetFuzz.cpp DEPS mivra_bridgecommon)
