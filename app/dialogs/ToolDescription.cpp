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
    static const std::regex description(R"(^(V-bit [0-9]+ deg|End mill|Drill|Router) [0-9]+(\.[0-9]+)? mm$)");
    if (!std::regex_match(comment, description)) return std::nullopt;
    // A description follows every edit: it is the tool's own or it is stale.
    const std::string now = ToolDescription(tool);
    if (comment == now) return std::nullopt;
    return now;
}
