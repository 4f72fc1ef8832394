# fuzz_dxf: DXF text through dxflib, the drawing model, the preparation and
# every converter.
mivra_fuzz(dxf SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DxfFuzz.cpp DEPS mivra_importers mivra_core)
