#pragma once
// Texts of the tool editors that the grid, the single-tool editor and the
// rub-out tables share: the type and operation tables in list order, the
// diameter cell text, and the comment rule.

#include <cstdint>
#include <span>
#include <string>

// Every type code of the type table, in its order ("undefined" first).
std::span<const int32_t> ToolTypeCodes();
// Every operation flag value of the operation table, in its order.
std::span<const int32_t> OperationCodes();
// The type's name, empty for a code the table lacks.
std::string ToolTypeText(int32_t type);
// The code of a type name (0 when unknown) and of an operation name.
int32_t ToolTypeCodeOf(const std::string& name);
int32_t OperationCodeOf(const std::string& name);

// The editors' type lists: {name, kind word} rows.
struct ToolTypeRow {
    const char* name;
    int32_t type;
};
std::span<const ToolTypeRow> MillingTypeList();  // "Stub End Mill", "V10" .. "V120"
std::span<const ToolTypeRow> CuttingTypeList();  // "Router bit", then the milling list
std::span<const ToolTypeRow> DrillTypeList();    // "Drill bit"
std::span<const ToolTypeRow> RubOutTypeList();   // the milling list without "V25"

// The label of the standard diameter row of that value, else "%.3f mm
// (%.4f\")" (metric) or "%.4f (%.3fmm)", values rounded to 0.0001 in.
std::string ToolTableDiameterText(double inches, bool metric);
// At most 255 characters, '(' and ')' turned into blanks, NUL-terminated in
// a 256-byte comment field.
void CopyCommentText(char* comment, const std::string& text);
