mivra_fuzz(cadstar_receipt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CadstarReceiptFuzz.cpp DEPS mivra_cadstar_setup)
