# fuzz_spool_stream: bytes as a print stream of the virtual printer through
# DecodeSpoolFile and the page list.
mivra_fuzz(spool_stream SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SpoolStreamFuzz.cpp DEPS mivra_virtualprinter)
