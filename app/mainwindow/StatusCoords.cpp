/*
 * Turns board positions and measured distances, held in inches, into status bar text, and converts
 * a Y counted from the desk top into one counted from its bottom edge.
 */
#include "app/mainwindow/StatusCoords.h"

#include <cmath>
#include <cstdio>

#include "app/core/Length.h"
#include "app/machine/MachineSteps.h"

namespace {

// Formats with only two conversions ignore the third number, so callers showing a point pass 0 for
// it.
std::string Format(const char* format, double a, double b, double c) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::string FormatStatusPoint(double x, double y, bool mm, double machineResolution) {
    if (mm) return Format("X%5.3f, Y%5.3f", x * Length::kMmPerInch, y * Length::kMmPerInch, 0);
    return Format(machineResolution > 10000.1 ? "X%5.5f, Y%5.5f" : "X%5.4f, Y%5.4f", x, y, 0);
}

std::string FormatStatusDeltas(double dx, double dy, bool mm, double machineResolution) {
    const double distance = std::sqrt(dx * dx + dy * dy);
    // Otherwise a tiny negative delta would keep its minus sign: -0.0000004 would print as
    // -0.0000.
    if (std::fabs(dx) < 1e-6) dx = 0;
    if (std::fabs(dy) < 1e-6) dy = 0;
    if (mm)
        return Format("\u0394x%5.3f, \u0394y%5.3f, \u0394%5.3f", dx * Length::kMmPerInch, dy * Length::kMmPerInch,
                      distance * Length::kMmPerInch);
    return Format(machineResolution > 10000.1 ? "\u0394x%5.5f, \u0394y%5.5f, \u0394%5.5f"
                                              : "\u0394x%5.4f, \u0394y%5.4f, \u0394%5.4f",
                  dx, dy, distance);
}

// Each height is rounded before the subtraction, so the result falls on whole machine steps.
double DeskBottomY(double deskHeightIn, double topRelativeY, double machineResolution) {
    return (RoundedSteps(deskHeightIn, machineResolution) - RoundedSteps(topRelativeY, machineResolution)) /
           machineResolution;
}
