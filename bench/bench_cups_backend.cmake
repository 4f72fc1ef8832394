# bench_cups_backend: the CUPS backend program on a job of one small page,
# and on jobs whose second page claims 2^31 - 1 or 2^29 bytes per line; the
# backend's own peak resident size and CPU time.
if(NOT TARGET Cups::Cups)
  find_package(Cups REQUIRED)
endif()
add_executable(bench_cups_backend ${CMAKE_CURRENT_LIST_DIR}/bench_cups_backend.cpp)
target_compile_options(bench_cups_backend PRIVATE ${MIVRA_WARNINGS})
target_include_directories(bench_cups_backend PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(bench_cups_backend PRIVATE MIVRA_CUPS_BACKEND_PATH="$<TARGET_FILE:mivra_cups_backend>")
target_link_libraries(bench_cups_backend PRIVATE Cups::Cups benchmark::benchmark)
add_dependencies(bench_cups_backend mivra_cups_backend)
