#include "app/gerber/CNCGerber.h"

#include <algorithm>
#include <cmath>

namespace {

std::atomic<double> gerberBorderInches{0.15};

}  // namespace

void SetGerberBorderInches(double inches) {
    if (!std::isfinite(inches)) inches = 0.15;
    gerberBorderInches.store(std::clamp(inches, 0.0, 0.5));
}

double GerberBorderInches() {
    return gerberBorderInches.load();
}
