# fuzz_cam350: CAM350 text exports read into layer and drill files.
mivra_fuzz(cam350 SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Cam350Fuzz.cpp DEPS mivra_importers mivra_core)
