mivra_fuzz(diptrace_receipt SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DipTraceReceiptFuzz.cpp DEPS mivra_bridges)
