# fuzz_project: the project reader's record loop on whole files, with the
# embedded files extracted into a temporary folder.
mivra_fuzz(project SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ProjectFuzz.cpp DEPS mivra_project)
