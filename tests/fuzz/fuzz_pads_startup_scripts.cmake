# The editor is pure: built from its own source and the code page tables.
mivra_fuzz(pads_startup_scripts SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PadsStartupScriptsFuzz.cpp
  ${PROJECT_SOURCE_DIR}/app/bridges/PadsStartupScripts.cpp ${PROJECT_SOURCE_DIR}/platform/AnsiCodePage.cpp)
target_include_directories(fuzz_pads_startup_scripts PRIVATE ${PROJECT_SOURCE_DIR})
