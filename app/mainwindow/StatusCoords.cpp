#include "app/mainwindow/StatusCoords.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double kMmPerInch = 25.4;

std::string Format(const char* format, double a, double b, double c) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

}  // namespace

std::string FormatStatusPoint(double x, double y, bool mm, double machineResolution) {
    if (mm) return Format("X%5.3f, Y%5.3f", x * kMmPerInch, y * kMmPerInch, 0);
    return Format(machineResolution > 10000.1 ? "X%5.5f, Y%5.5f" : "X%5.4f, Y%5.4f", x, y, 0);
}

std::string FormatStatusDeltas(double dx, double dy, bool mm, double machineResolution) {
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (std::fabs(dx) < 1e-6) dx = 0;
    if (std::fabs(dy) < 1e-6) dy = 0;
    if (mm)
        return Format("\u0394x%5.3f, \u0394y%5.3f, \u0394%5.3f", dx * kMmPerInch, dy * kMmPerInch,
                      distance * kMmPerInch);
    return Format(machineResolution > 10000.1 ? "\u0394x%5.5f, \u0394y%5.5f, \u0394%5.5f"
                                              : "\u0394x%5.4f, \u0394y%5.4f, \u0394%5.4f",
                  dx, dy, distance);
}

double DeskBottomY(double deskHeightIn, double topRelativeY, double machineResolution) {
    const double top = std::floor(deskHeightIn * machineResolution + 0.5);
    return (top - std::floor(topRelativeY * machineResolution + 0.5)) / machineResolution;
}
