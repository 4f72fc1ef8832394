# fuzz_xlsx_workbook: archive bytes into the workbook reader;
# fuzz_xlsx_import: archive bytes into the pick-and-place workbook import.
mivra_fuzz(xlsx_workbook SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XlsxWorkbookFuzz.cpp DEPS mivra_xlsx)
mivra_fuzz(xlsx_import SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/XlsxImportFuzz.cpp DEPS mivra_pnp)
