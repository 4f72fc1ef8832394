mivra_fuzz(diptrace_snapshot SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DipTraceSnapshotFuzz.cpp DEPS mivra_diptraceexport)
mivra_fuzz(diptrace_target SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DipTraceTargetFuzz.cpp DEPS mivra_diptraceexport)
