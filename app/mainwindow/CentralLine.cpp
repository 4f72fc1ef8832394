/*
 * Places pins in mirrored pairs about the board's central line.
 */
#include "app/mainwindow/CentralLine.h"

#include <cmath>

std::vector<double> CentralLinePinPlaces(double lineY, double pointerY) {
    const double d = lineY - pointerY;
    if (std::fabs(d) >= kCentralLinePinDistance) return {lineY - d, lineY, lineY + d};
    return {lineY};
}

double CentralLineOffsetThrough(double lineYAtZero, double y) {
    return lineYAtZero - y;
}
