# fuzz_xml: the bytes of one workbook part into the XML reader.
mivra_fuzz(xml SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XmlFuzz.cpp DEPS mivra_xlsx)
