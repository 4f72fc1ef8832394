# fuzz_excellon_reader: drill files read strictly, leniently and after a tool report.
# fuzz_drill_project: drill-layer project records loaded.
mivra_fuzz(excellon_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ExcellonFuzz.cpp DEPS mivra_importers)
mivra_fuzz(drill_project SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DrillProjectFuzz.cpp DEPS mivra_importers)
