# fuzz_unix_compress: .Z streams decoded under an output limit.
# fuzz_odb_job_text: text read as an ODB++ job's matrix, info, step profile
# and layer file.
mivra_fuzz(unix_compress SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UnixCompressFuzz.cpp DEPS mivra_odbpp)
mivra_fuzz(odb_job_text SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/OdbJobTextFuzz.cpp DEPS mivra_odbpp)
# fuzz_odb_symbol: a symbol name with unit, orientation and angle parsed,
# defined as an aperture and flashed.
mivra_fuzz(odb_symbol SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/OdbSymbolFuzz.cpp DEPS mivra_odbpp)
# fuzz_odb_features: text as a layer features file converted to Gerber
# (normal and outline mode, and as a user-defined symbol placed) and to
# plated and non-plated Excellon.
mivra_fuzz(odb_features SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/OdbFeaturesFuzz.cpp DEPS mivra_odbpp)
# fuzz_odb_packages: text as a step header, as EDA data (packages drawn and
# looked up) and as a components file of each side.
mivra_fuzz(odb_packages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/OdbPackagesFuzz.cpp DEPS mivra_odbpp)
