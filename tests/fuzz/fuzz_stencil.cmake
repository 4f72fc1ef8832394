# fuzz_stencil: integer outlines through the stencil evaluation's stages.
mivra_fuzz(stencil SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StencilFuzz.cpp DEPS mivra_stencil)
