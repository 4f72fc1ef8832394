/*
 * Computes the line between an anchor and the current position and formats it as label text. The
 * geometry stays in inches; the label applies the factor for millimetres, and the angle is left
 * unscaled.
 */
#include "app/mainwindow/MeasureLabel.h"

#include <cmath>
#include <cstdio>

MeasureGeometry ComputeMeasureGeometry(double currentX, double currentY, double anchorX, double anchorY) {
    MeasureGeometry g;
    g.dx = currentX - anchorX;
    // Y counts downward, so the subtraction is reversed to make upward positive: anchor (0,5) and
    // current (3,1) give dx 3, dy 4, length 5 and an angle of about 53.13 degrees.
    g.dy = anchorY - currentY;
    if (std::fabs(g.dx) < 1e-6) g.dx = 0;
    if (std::fabs(g.dy) < 1e-6) g.dy = 0;
    g.length = std::sqrt(g.dx * g.dx + g.dy * g.dy);
    // For a line of practically no length the angle keeps its initial 0.
    if (g.length > 1e-6) g.angle = std::atan2(g.dy, g.dx) * 180.0 / M_PI;
    // Keeps a tiny negative angle from being shown as "-0.000".
    if (std::fabs(g.angle) < 0.00005) g.angle = 0;
    return g;
}

std::string FormatMeasureLabel(int state, bool millimetres, const MeasureGeometry& g, double currentX, double deskY) {
    char text[256];
    const double k = millimetres ? 25.4 : 1.0;
    if (state == 3) {
        const char* format = millimetres ? " X %.4fmm\r\n Y %.4fmm\r\n\x01X %.4fmm\r\n\x01Y %.4fmm"
                                         : " X %.5f\"\r\n Y %.5f\"\r\n\x01X %.5f\"\r\n\x01Y %.5f\"";
        std::snprintf(text, sizeof text, format, currentX * k, deskY * k, g.dx * k, g.dy * k);
    } else {
        const char* format = millimetres ? " \x01 %.4fmm\r\n\x01X %.4fmm\r\n\x01Y %.4fmm\r\n \x03 %.3f\x02"
                                         : " \x01 %.5f\"\r\n\x01X %.5f\"\r\n\x01Y %.5f\"\r\n \x03 %.3f\x02";
        std::snprintf(text, sizeof text, format, g.length * k, g.dx * k, g.dy * k, g.angle);
    }
    return text;
}
