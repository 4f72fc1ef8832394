# fuzz_tar_reader: bytes walked as a tar archive over a memory stream.
# fuzz_unzip: bytes unpacked as a zip archive by the zip routine.
# fuzz_zip64_directory: a zip member whose sizes stand in the zip64 extra
# field, with any bytes as that field and as its data.
# fuzz_gzip_stage: bytes unpacked as a .tgz (gzip stage, then tar members),
# as they are or packed as gzip by the target first.
mivra_fuzz(tar_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TarReaderFuzz.cpp DEPS mivra_odbpp)
mivra_fuzz(unzip SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UnzipFuzz.cpp DEPS mivra_odbpp)
mivra_fuzz(gzip_stage SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/GzipStageFuzz.cpp DEPS mivra_odbpp)
mivra_fuzz(zip64_directory SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/Zip64DirectoryFuzz.cpp DEPS mivra_odbpp)
