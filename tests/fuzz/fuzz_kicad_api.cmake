# fuzz_kicad_api: any bytes as a reply of KiCad's API (envelope, documents,
# net classes) through the exporter's protobuf codec.
mivra_fuzz(kicad_api SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/KiCadApiReplyFuzz.cpp DEPS mivra_kicadexport)
