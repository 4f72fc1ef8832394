# bench_project: saving and loading a project container that embeds 50 MB of
# Gerber text, and a whole project file of ten embedded corpus layers, side by
# side with gzip -1 / gzip -d on the same bytes.
add_executable(bench_project ${CMAKE_CURRENT_LIST_DIR}/bench_project.cpp)
target_compile_options(bench_project PRIVATE ${MIVRA_WARNINGS})
target_link_libraries(bench_project PRIVATE mivra_project mivra_core benchmark::benchmark)
target_compile_definitions(bench_project PRIVATE MIVRA_CORPUS_DIR="${PROJECT_SOURCE_DIR}/../shared/corpus")
