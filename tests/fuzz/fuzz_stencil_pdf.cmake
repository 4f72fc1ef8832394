# fuzz_stencil_pdf: name tables, outline buffers and report texts through
# the report's PDF writer.
mivra_fuzz(stencil_pdf SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StencilPdfFuzz.cpp DEPS mivra_stencil_pdf)
