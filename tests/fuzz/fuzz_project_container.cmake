# fuzz_project_container: project files read and their attachments extracted.
mivra_fuzz(project_container SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ProjectContainerFuzz.cpp DEPS mivra_core)
