/*
 * Turns tool types, operations and diameters into the texts of the editors, and names back into
 * codes. The lookups walk small constant tables and take the names from ToolTypeName and
 * OperationName, so both directions agree. The type lists are views of static arrays and stay
 * valid for the whole run.
 */
#include "app/dialogs/ToolTexts.h"

#include <cmath>
#include <cstring>

#include "app/core/StandardToolDiameters.h"
#include "app/core/TextRewrites.h"
#include "app/writers/DisplayValues.h"
#include "app/writers/ToolNames.h"

namespace {

// V codes hold the angle in the low byte: 0x8005A is V90, as 0x5A is 90.
constexpr int32_t kTypeCodes[] = {0,       0x20000, 0x100000, 0x10000, 0x8000A, 0x8000F, 0x80014, 0x80019,
                                  0x8001E, 0x80028, 0x8002D,  0x8003C, 0x8005A, 0x80064, 0x8006C, 0x80078};
constexpr int32_t kOperationCodes[] = {0x1, 0x2, 0x4, 0x8, 0x2B, 0x2F, 0x80, 0x100, 0x200};

constexpr ToolTypeRow kCutting[] = {
    {"Router bit", 0x100000}, {"Stub End Mill", 0x10000}, {"V10", 0x8000A},  {"V15", 0x8000F}, {"V20", 0x80014},
    {"V25", 0x80019},         {"V30", 0x8001E},           {"V40", 0x80028},  {"V45", 0x8002D}, {"V60", 0x8003C},
    {"V90", 0x8005A},         {"V100", 0x80064},          {"V108", 0x8006C}, {"V120", 0x80078}};
constexpr ToolTypeRow kDrill[] = {{"Drill bit", 0x20000}};
constexpr ToolTypeRow kRubOut[] = {{"Stub End Mill", 0x10000}, {"V10", 0x8000A},  {"V15", 0x8000F},  {"V20", 0x80014},
                                   {"V30", 0x8001E},           {"V40", 0x80028},  {"V45", 0x8002D},  {"V60", 0x8003C},
                                   {"V90", 0x8005A},           {"V100", 0x80064}, {"V108", 0x8006C}, {"V120", 0x80078}};

}  // namespace

std::span<const int32_t> ToolTypeCodes() {
    return kTypeCodes;
}

std::span<const int32_t> OperationCodes() {
    return kOperationCodes;
}

// Looks the code up first, so ToolTypeName is asked only about codes in the table.
std::string ToolTypeText(int32_t type) {
    for (int32_t code : kTypeCodes)
        if (code == type) return ToolTypeName(type);
    return "";
}

// The match is exact, including case. 0 is also the table's first code, so the result does not
// tell that type from an unknown name.
int32_t ToolTypeCodeOf(const std::string& name) {
    for (int32_t code : kTypeCodes)
        if (name == ToolTypeName(code)) return code;
    return 0;
}

int32_t OperationCodeOf(const std::string& name) {
    for (int32_t code : kOperationCodes)
        if (name == OperationName(code)) return code;
    return 0;
}

// Skips the first row, so "Router bit" must stay at the top of kCutting.
std::span<const ToolTypeRow> MillingTypeList() {
    return std::span<const ToolTypeRow>(kCutting).subspan(1);
}

std::span<const ToolTypeRow> CuttingTypeList() {
    return kCutting;
}

std::span<const ToolTypeRow> DrillTypeList() {
    return kDrill;
}

std::span<const ToolTypeRow> RubOutTypeList() {
    return kRubOut;
}

// A standard label needs an exactly equal value; a tiny difference gives the numeric text.
// Millimetres are computed from the rounded inches: 0.02004 becomes 0.0200 and shows 0.508 mm, not
// 0.509.
std::string ToolTableDiameterText(double inches, bool metric) {
    for (const StandardDiameter& row : StandardDiameters(metric))
        if (row.value == inches) return row.name;
    const double rounded = RoundToStep(inches, 0.0001);
    char text[64];
    if (metric)
        std::snprintf(text, sizeof text, "%.3f mm (%.4f\")", rounded * 25.4, rounded);
    else
        std::snprintf(text, sizeof text, "%.4f (%.3fmm)", rounded, rounded * 25.4);
    return text;
}

// comment must have room for 256 bytes. The copy stops at 255, and the cleared last byte ends the
// text. The limit counts bytes, so a multi-byte character can be cut in two.
void CopyCommentText(char* comment, const std::string& text) {
    std::memset(comment, 0, 256);
    std::strncpy(comment, text.c_str(), 255);
    ParenthesesToSpaces(comment);
}
