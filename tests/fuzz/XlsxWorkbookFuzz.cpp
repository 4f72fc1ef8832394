// Workbook files from arbitrary bytes through LoadWorkbook.  Nothing may
// read out of bounds, hang or leak; a refused workbook leaves no sheets and
// an error text, and a loaded one keeps every limit of the reader: 1 to 32
// sheets with unique non-empty names and unique paths, rows in increasing
// order, at most 100,100 rows a sheet and 256 cells a row, 1,000,000 cells
// and 33,554,432 text units in all, no text in formula cells.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "app/pnp/xlsx/XlsxWorkbook.h"
#include "tests/fuzz/XlsxFuzzInput.h"

using mivra::fuzz::Check;
using mivra::fuzz::WriteWorkbookInput;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteWorkbookInput(data, size, "book.xlsx");

    pnp_xlsx::Workbook workbook;
    std::string error;
    if (!pnp_xlsx::LoadWorkbook(path.c_str(), workbook, error)) {
        Check(workbook.sheets.empty() && !error.empty());
        return 0;
    }
    Check(error.empty());
    Check(!workbook.sheets.empty() && workbook.sheets.size() <= pnp_xlsx::kMaxWorksheets);
    std::set<std::u16string> names;
    std::set<std::string> paths;
    uint64_t cells = 0, units = 0;
    for (const pnp_xlsx::Sheet& sheet : workbook.sheets) {
        Check(!sheet.name.empty() && names.insert(sheet.name).second && paths.insert(sheet.path).second);
        Check(sheet.rows.size() <= pnp_xlsx::kMaxSheetRows);
        uint32_t last = 0;
        for (const pnp_xlsx::Row& row : sheet.rows) {
            Check(row.number > last && row.number <= pnp_xlsx::kMaxRowNumber);
            last = row.number;
            Check(row.cells.size() <= pnp_xlsx::kMaxColumns);
            cells += row.cells.size();
            for (const pnp_xlsx::Cell& cell : row.cells) {
                Check(!cell.hasFormula || cell.text.empty());
                Check(cell.text.size() <= pnp_xlsx::kMaxCellTextUnits || cell.errorOrDate);
                units += cell.text.size();
            }
        }
    }
    Check(cells <= pnp_xlsx::kMaxWorkbookCells && units <= pnp_xlsx::kMaxWorkbookTextUnits);
    return 0;
}
