// Paste layer polygons through the tool-path computation.

#include "app/stencil/PasteLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/LpdStep.h"

namespace StencilReport {

bool ReadPasteLayer(const std::string& path, MvVCalcBIB::Paths& polygons, std::string& error,
                    std::vector<std::string>* warnings) {
    polygons.clear();
    std::unique_ptr<CNCGerber> reader;
    try {
        reader = std::make_unique<CNCGerber>(path, true, false);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (!reader->Parse(kPasteDotsPerInch, 0, false, false, 0, false) || !reader->Layer() || reader->Layer()->failed) {
        error = "cannot read " + path + (reader->failureText.empty() ? "" : ": " + reader->failureText);
        return false;
    }
    const Gerber& gerber = *reader->Layer();
    if (warnings) *warnings = gerber.warnings;
    // The tool-path computation leaves out shapes its integer units cannot
    // hold: such a layer is refused rather than evaluated without them.
    const double reach =
        std::max({std::fabs(gerber.minX), std::fabs(gerber.maxX), std::fabs(gerber.minY), std::fabs(gerber.maxY)});
    if (!(reach < LpdStep::kMaxCoordinateDots)) {
        char text[200];
        std::snprintf(text, sizeof text, "%s draws %.1f mm from its origin, beyond the %.0f mm the evaluation holds",
                      path.c_str(), reach * 25.4 / kPasteDotsPerInch,
                      LpdStep::kMaxCoordinateDots * 25.4 / kPasteDotsPerInch);
        error = text;
        return false;
    }
    polygons = UniteDarkArea(*reader->Layer()).polygons;
    return true;
}

}  // namespace StencilReport
