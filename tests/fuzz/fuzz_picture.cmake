mivra_fuzz(picture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PictureFuzz.cpp DEPS mivra_importers Qt6::Gui)
