// mvtool xlsx FILE.xlsx: loads a workbook as the pick-and-place import does
// and prints
//   sheets N
//   sheet INDEX PATH ROWS NAME           per worksheet, from 0
//   cell INDEX REF FLAGS TEXT            per cell with text, a formula or an
//                                        error/date value, in row order
// FLAGS: "f" formula, "e" error or date, "-" neither.  Names and texts are
// UTF-8 with backslash, tab, line feed, carriage return and other control
// characters escaped (\\, \t, \n, \r, \xHH).  `error TEXT` (the reader's
// message) and exit 1 when the workbook is refused.

#include <string>

#include "app/core/Utf8Text.h"
#include "app/pnp/xlsx/XlsxWorkbook.h"
#include "tools/mvtool/Commands.h"

namespace {

std::string Escaped(const std::u16string& text) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
        switch (unit) {
            case '\\':
                utf8 += "\\\\";
                break;
            case '\t':
                utf8 += "\\t";
                break;
            case '\n':
                utf8 += "\\n";
                break;
            case '\r':
                utf8 += "\\r";
                break;
            default:
                if (unit < 0x20 || unit == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned>(unit));
                    utf8 += hex;
                } else {
                    AppendUtf8(utf8, unit);
                }
        }
    }
    return utf8;
}

std::string ColumnName(size_t column) {
    std::string name;
    for (size_t c = column + 1; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    return name;
}

}  // namespace

int XlsxCommand(const CommandArguments& arguments, std::FILE* out) {
    if (arguments.size() != 1) return CommandError(out, "usage: xlsx FILE.xlsx");
    pnp_xlsx::Workbook workbook;
    std::string error;
    if (!pnp_xlsx::LoadWorkbook(arguments[0].c_str(), workbook, error)) return CommandError(out, error);
    std::fprintf(out, "sheets %zu\n", workbook.sheets.size());
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        const pnp_xlsx::Sheet& sheet = workbook.sheets[s];
        std::fprintf(out, "sheet %zu %s %zu %s\n", s, sheet.path.c_str(), sheet.rows.size(),
                     Escaped(sheet.name).c_str());
    }
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        for (const pnp_xlsx::Row& row : workbook.sheets[s].rows) {
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const pnp_xlsx::Cell& cell = row.cells[c];
                if (cell.text.empty() && !cell.hasFormula && !cell.errorOrDate) continue;
                const char* flags = cell.hasFormula ? "f" : cell.errorOrDate ? "e" : "-";
                std::fprintf(out, "cell %zu %s%u %s %s\n", s, ColumnName(c).c_str(), row.number, flags,
                             Escaped(cell.text).c_str());
            }
        }
    }
    return 0;
}
