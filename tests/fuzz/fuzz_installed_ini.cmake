mivra_fuzz(installed_ini SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InstalledIniFuzz.cpp DEPS mivra_bridges)
