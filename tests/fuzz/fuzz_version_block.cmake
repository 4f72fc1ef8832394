mivra_fuzz(version_block SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/VersionBlockFuzz.cpp DEPS mivra_platform)
