#include "app/dialogs/ToolDescription.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include "app/core/ToolKey.h"

namespace {

// The words of the tool's kind: "V-bit <angle> deg", "End mill", ...
std::string KindWords(int32_t type) {
    if (type & kToolTypeV) return "V-bit " + std::to_string(type & 0xFF) + " deg";
    switch (type) {
        case kToolTypeEndMill:
            return "End mill";
        case kToolTypeDrill:
            return "Drill";
        case kToolTypeRouter:
            return "Router";
        default:
            return "";
    }
}

// Millimetres to 0.01 mm, with one decimal where the second is 0 ("0.2",
// "0.25", "2.0").
std::string MillimetreText(double inches) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::round(inches * 2540.0) / 100.0);
    std::string shown = text;
    if (shown.size() > 1 && shown.back() == '0') shown.pop_back();
    return shown;
}

}  // namespace

std::string ToolDescription(const ToolRecord& tool) {
    const std::string kind = KindWords(tool.Type);
    return kind.empty() ? kind : kind + " " + MillimetreText(tool.Diameter) + " mm";
}

std::optional<std::string> RefreshedToolDescription(const std::string& comment, const ToolRecord& tool) {
    static const std::regex description(R"(^(V-bit [0-9]+ deg|End mill|Drill|Router) ([0-9]+(\.([0-9]+))?) mm$)");
    std::smatch m;
    if (!std::regex_match(comment, m, description)) return std::nullopt;
    const std::string kind = KindWords(tool.Type);
    // The diameter the text gives, to the half of its last digit.
    const double halfStep = 0.5 * std::pow(10.0, -static_cast<double>(m[4].length()));
    const bool sameSize = std::fabs(std::stod(m[2]) - tool.Diameter * 25.4) <= halfStep + 1e-9;
    if (m[1] == kind && sameSize) return std::nullopt;
    return ToolDescription(tool);
}
