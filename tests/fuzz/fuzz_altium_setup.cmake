mivra_fuzz(rcs_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RcsTextFuzz.cpp DEPS mivra_altium_setup)
mivra_fuzz(global_projects SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GlobalProjectsFuzz.cpp DEPS mivra_altium_setup)
