mivra_fuzz(bridge_request SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/BridgeRequestFuzz.cpp DEPS mivra_bridges)
