# fuzz_pnp_list: pick-and-place list files through the reader dispatch.
mivra_fuzz(pnp_list SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PnpListFuzz.cpp DEPS mivra_pnp)
