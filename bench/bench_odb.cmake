# bench_odb: a 64 MiB .Z decoded, against ncompress's compress -dc; a 1 GiB
# ODB++ job of 20,000 files prepared into a working copy, against cp -a of
# the same folder; the corpus's steps converted; a synthetic layer of
# 1,000,000 records converted (and its quarter and half); the union of a
# pour of 50,000 contours, against Clipper 6.4.2; 2,000 components painted
# from their packages' outlines.
if(NOT TARGET PkgConfig::POLYCLIPPING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(POLYCLIPPING REQUIRED IMPORTED_TARGET polyclipping)
endif()
add_executable(bench_odb ${CMAKE_CURRENT_LIST_DIR}/bench_odb.cpp)
target_compile_options(bench_odb PRIVATE ${MIVRA_WARNINGS})
target_compile_definitions(bench_odb PRIVATE MIVRA_CORPUS_DIR_VALUE="${PROJECT_SOURCE_DIR}/../shared/corpus")
target_link_libraries(bench_odb PRIVATE mivra_odbpp mivra_boarddraw_qt mivra_core mivra_platform benchmark::benchmark
                      PkgConfig::POLYCLIPPING)
# The converter has a member named "slots".
target_compile_definitions(bench_odb PRIVATE QT_NO_KEYWORDS)
