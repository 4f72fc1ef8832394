mivra_fuzz(pe_resources SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PeResourcesFuzz.cpp DEPS mivra_bridgecommon)
mivra_fuzz(dialog_template SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DialogTemplateFuzz.cpp DEPS mivra_cadstar)
mivra_fuzz(cadstar_drc SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CadstarDrcFuzz.cpp DEPS mivra_cadstar)
