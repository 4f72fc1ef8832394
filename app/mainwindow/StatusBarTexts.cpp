/*
 * Formats status bar texts from plain values and keeps no state.
 */
#include "app/mainwindow/StatusBarTexts.h"

#include <cmath>
#include <cstdio>

#include "app/core/DateTimeTexts.h"

std::string FormatWarningsTip(const std::string& text, int count) {
    return text + "  total warnings: " + std::to_string(count);
}

// A text that is not there (no version block) counts as empty.
std::string FormatTitlePanel(const char* product, const char* edition, const char* version) {
    auto text = [](const char* s) { return s ? s : ""; };
    // No space is put between the edition and the "v"; an edition that needs one has to end with
    // it.
    return std::string(" ") + text(product) + " " + text(edition) + "v" + text(version);
}

std::string FormatRunTimeInfo(double seconds, double lengthIn, bool millimetres, int paths, int tools) {
    // Rounded once, so the duration and the seconds in brackets agree: 89.6 shows as 90 in both.
    const int rounded = static_cast<int>(std::lround(seconds));
    char duration[kDurationTextSize];
    FormatDurationUnits(duration, rounded);
    char length[64];
    // The length comes in inches: 2 gives "50.800 mm" or "2.000" with an inch mark.
    if (millimetres)
        std::snprintf(length, sizeof length, "%.3f mm", lengthIn * 25.4);
    else
        std::snprintf(length, sizeof length, "%.3f\"", lengthIn);
    char text[256];
    std::snprintf(text, sizeof text, "Run time: %s (%is)\nTool paths: %s (#%i)\nTools: %i", duration, rounded, length,
                  paths, tools);
    return text;
}
