# fuzz_http_request: any bytes as a request to the EasyEDA receiver.
mivra_fuzz(http_request SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/HttpRequestFuzz.cpp DEPS mivra_easyedaexport)
