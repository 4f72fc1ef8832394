#pragma once
// Pick-and-place lists from workbooks (TPickAndPlaceClass::ReadXlsx): the
// one worksheet and row holding a placement header, every component row
// checked strictly, the cells given to the header and row parsers of the
// text exports.  A refusal names the worksheet part, row and column.

#include <cstdint>
#include <string>

#include "app/pnp/xlsx/XlsxWorkbook.h"

// "PART row R, column C: " with the row's number and column + 1.
std::string FormatCellContext(const pnp_xlsx::Sheet& sheet, uint32_t rowNumber, int column);

// Throws on a numeric cell the row parser could misread: spaces, a sign,
// digits with one '.' (',' too for a coordinate, at most 14 characters from
// the sign on), then nothing, or for a coordinate a length unit word as a
// text list's value may carry ("mm", "mil", "mils", "in", "inch", ...).
void ValidateNumberCell(const std::string& text, bool coordinate);

// Spreadsheets write a number with the 16 or 17 significant digits of its
// binary value (-94.994796 as -94.99479599999999), more than a coordinate
// may have.  A plain decimal text (sign, digits, one '.') of 16 or more
// significant digits and more than 14 characters is rounded to the places
// that fit 14 characters; any other text is returned as it is.
std::string FitSpreadsheetNumber(const std::string& text);
