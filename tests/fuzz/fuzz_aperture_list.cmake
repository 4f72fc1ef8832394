# fuzz_aperture_list: aperture list files read, written back and turned into
# an RS-274X header.
mivra_fuzz(aperture_list SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ApertureListFuzz.cpp DEPS mivra_gerber)
