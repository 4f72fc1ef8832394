/*
 * Builds the delete question's text from the sizes in map order, with the display unit first and
 * the other in brackets.
 */
#include "app/mainwindow/HoleSelection.h"

#include <cstdio>

#include "app/writers/SelectedDrillHits.h"

std::string DeleteHolesQuestion(const std::string& heading, const std::map<int64_t, SelectedHoleSize>& sizes,
                                bool millimetres) {
    std::string text = heading + "\n\n";
    int64_t total = 0;
    char line[128];
    for (const auto& [key, size] : sizes) {
        total += size.count;
        // Checked before a line is added, so the text may pass the limit by one line.
        if (text.size() > 8064) continue;  // the list stops, the total still counts
        // A 0.04 inch size with 3 holes reads "1.016mm (0.0400") - #3" in millimetre display.
        const double mm = size.diameter * 25.4;
        if (millimetres)
            std::snprintf(line, sizeof line, "%.3fmm (%.4f\") - #%i\n", mm, size.diameter, size.count);
        else
            std::snprintf(line, sizeof line, "%.4f\" (%.3fmm) - #%i\n", size.diameter, mm, size.count);
        text += line;
    }
    std::snprintf(line, sizeof line, "\nTotal: %lli holes", static_cast<long long>(total));
    return text + line;
}
